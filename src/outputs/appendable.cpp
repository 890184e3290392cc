#include "outputs/appendable.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>


static int
checkFolder(const char *path, char *why, size_t cap)
{
	char folder[4096];
	const char *slash = strrchr(path, '/');

	if (slash == nullptr)
		snprintf(folder, sizeof folder, ".");
	else if (slash == path)
		snprintf(folder, sizeof folder, "/");
	else
		snprintf(folder, sizeof folder, "%.*s", (int)(slash - path), path);
	/* the effective ids decide, as they will for the open itself */
	if (faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) == -1) {
		snprintf(why, cap, "folder %s: %s", folder, strerror(errno));
		return -1;
	}
	return 0;
}

int
checkAppendable(const char *path, char *why, size_t cap)
{
	int fd = open(path, O_WRONLY | O_APPEND | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);

	if (fd != -1) {
		close(fd);
		return 0;
	}
	if (errno != ENOENT) {
		snprintf(why, cap, "%s", strerror(errno));
		return -1;
	}
	return checkFolder(path, why, cap);
}
