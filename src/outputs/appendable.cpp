#include "outputs/appendable.h"

#include <fcntl.h>
#include <sys/stat.h>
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
openAppendable(const char *path, char *why, size_t whylen)
{
	struct stat st;
	/* O_NONBLOCK: the open of a FIFO without a reader fails (ENXIO)
	 * instead of waiting for one; regular files ignore it */
	int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY |
	    O_NONBLOCK | O_CLOEXEC, 0666);

	if (fd == -1) {
		snprintf(why, whylen, "%s", strerror(errno));
		return -1;
	}
	if (fstat(fd, &st) == -1) {
		snprintf(why, whylen, "fstat: %s", strerror(errno));
		close(fd);
		return -1;
	}
	if (!S_ISREG(st.st_mode)) {
		snprintf(why, whylen, "%s", NOT_REGULAR);
		close(fd);
		return -1;
	}
	return fd;
}

int
checkAppendable(const char *path, bool readBack, char *why, size_t whylen)
{
	struct stat st;

	/* before the open, which fails on a FIFO without a reader */
	if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
		snprintf(why, whylen, "%s", NOT_REGULAR);
		return -1;
	}
	int fd = open(path, (readBack ? O_RDWR : O_WRONLY) | O_APPEND |
	    O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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

int
cutBackShortWrite(int fd, ssize_t written)
{
	struct stat st;
	/* O_APPEND left the offset at the end of what this write added */
	off_t end = lseek(fd, 0, SEEK_CUR);

	if (end == -1 || fstat(fd, &st) == -1)
		return -1;
	/* a line appended since then must not be cut with the fragment */
	if (st.st_size != end)
		return -1;
	return ftruncate(fd, end - (off_t)written);
}
