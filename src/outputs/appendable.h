#ifndef OUTPUTS_APPENDABLE_H
#define OUTPUTS_APPENDABLE_H

#include <sys/types.h>

#include <cstddef>

/* Why a path that names a FIFO, a device or a directory takes no lines. */
constexpr char NOT_REGULAR[] = "not a regular file";

/*
 * Opens the file at path for appending, creating it when it is missing,
 * without ever waiting: a FIFO without a reader fails at once, and what
 * is not a regular file is refused, since a line written there is not
 * kept. Returns the descriptor, or -1 with the reason in why.
 */
int openAppendable(const char *path, char *why, size_t whylen);

/*
 * Whether the file at path could be opened for appending, and with
 * readBack for reading too, found without writing to it and without
 * creating it: an existing file is opened that way and closed again, a
 * missing one needs a folder this process may write to. Returns 0, or -1
 * with the reason in why.
 */
int checkAppendable(const char *path, bool readBack, char *why, size_t whylen);

/*
 * After a write to fd, opened for appending, added only the first written
 * bytes of a line: cuts them off again, so that the file ends in a whole
 * line. Only while nothing was appended after them; -1 otherwise, or when
 * a call fails (errno then tells why).
 */
int cutBackShortWrite(int fd, ssize_t written);

/* The folder that holds path: "." for a bare name, "/" at the root. */
void folderOf(const char *path, char *buf, size_t cap);

#endif
