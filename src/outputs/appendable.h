#ifndef OUTPUTS_APPENDABLE_H
#define OUTPUTS_APPENDABLE_H

#include <cstddef>

/*
 * Whether the file at path could be opened for appending, found without
 * writing to it and without creating it: an existing file is opened for
 * writing and closed again, a missing one needs a folder this process may
 * write to. Returns 0, or -1 with the reason in why.
 */
int checkAppendable(const char *path, char *why, size_t whylen);

/* The folder that holds path: "." for a bare name, "/" at the root. */
void folderOf(const char *path, char *buf, size_t cap);

#endif
