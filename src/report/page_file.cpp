/*
 * Writes the finished page either straight to standard output or through a temporary file that
 * then replaces the target by rename, removing the temporary file on failure.
 */
#include "report/page_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

static int
writeAll(int fd, const std::string &text)
{
	size_t done = 0;

	// write may take fewer bytes than asked or be interrupted by a signal, so the loop resumes at
	// done until every byte is out.
	while (done < text.size()) {
		ssize_t n = write(fd, text.data() + done, text.size() - done);
		if (n == -1 && errno == EINTR)
			continue;
		if (n == -1)
			return -1;
		done += (size_t)n;
	}
	return 0;
}

int
writePage(const std::string &path, const std::string &page, char *error,
    size_t errorlen)
{
	if (path.empty() || path == "-") {
		if (writeAll(STDOUT_FILENO, page) == -1) {
			snprintf(error, errorlen, "write: %s", strerror(errno));
			return -1;
		}
		return 0;
	}

	// The temporary file sits in the target's own directory, so rename replaces the target in one
	// step; a leftover from an earlier run is truncated by O_TRUNC.
	std::string temp = path + ".new";
	/* readable as the umask allows, for a web server that serves it */
	int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
	    0666);
	if (fd == -1) {
		snprintf(error, errorlen, "%s: %s", temp.c_str(), strerror(errno));
		return -1;
	}
	if (writeAll(fd, page) == -1 || close(fd) == -1) {
		snprintf(error, errorlen, "%s: %s", temp.c_str(), strerror(errno));
		unlink(temp.c_str());
		return -1;
	}
	if (rename(temp.c_str(), path.c_str()) == -1) {
		snprintf(error, errorlen, "rename %s: %s", path.c_str(),
		    strerror(errno));
		unlink(temp.c_str());
		return -1;
	}
	return 0;
}
