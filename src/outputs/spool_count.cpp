#include "outputs/spool_count.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "outputs/spool_line.h"

long long
countSpooled(const char *path)
{
	/* "todo " is the state word and the blank after it */
	constexpr size_t PREFIX = SPOOL_STATE_LENGTH + 1;
	char buf[65536];
	size_t at = 0;		/* bytes of the line seen, up to PREFIX */
	bool todo = true;	/* the line's first bytes match so far */
	long long count = 0;
	ssize_t n;

	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd == -1)
		return errno == ENOENT ? 0 : -1;
	while ((n = read(fd, buf, sizeof buf)) > 0) {
		const char *p = buf, *end = buf + n;
		while (p < end) {
			/* past the state word, only the line end matters */
			if (at >= PREFIX || !todo) {
				p = (const char *)memchr(p, '\n', (size_t)(end - p));
				if (p == nullptr)
					break;
			}
			char c = *p++;
			if (c == '\n') {
				count += todo && at >= PREFIX;
				at = 0;
				todo = true;
				continue;
			}
			char want = at < SPOOL_STATE_LENGTH ? SPOOL_TODO[at] : ' ';
			todo = c == want;
			at++;
		}
	}
	close(fd);
	return n == -1 ? -1 : count;
}
