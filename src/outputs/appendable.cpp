#include "outputs/appendable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void
folderOf(const char *path, char *buf, size_t cap)
{
	const char *slash = strrchr(path, '/');

	if (slash == nullptr)
		snprintf(buf, cap, ".");
	else if (slash == path)
		snprintf(buf, cap, "/");
	else
		snprintf(buf, cap, "%.*s", (int)(slash - path), path);
}

static int
checkFolder(const char *path, char *why, size_t whylen)
{
	char folder[4096];

	folderOf(path, folder, sizeof folder);
	/* the effective ids decide, as they will for the open itself */
	if (faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) == -1) {
		snprintf(why, whylen, "folder %s: %s", folder, strerror(errno));
		return -1;
	}
	return 0;
}

int
checkAppendable(const char *path, char *why, size_t whylen)
{
	int fd = open(path, O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);

	if (fd != -1) {
		close(fd);
		return 0;
	}
	if (errno != ENOENT) {
		snprintf(why, whylen, "%s", strerror(errno));
		return -1;
	}
	return checkFolder(path, why, whylen);
}
