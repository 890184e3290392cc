#ifndef SERVICE_ARGUMENTS_H
#define SERVICE_ARGUMENTS_H

#include <cstddef>

#include "service/settings.h"

int startswith(const char *prefix, const char *string);

/*
 * Scans every element of argv, argv[0] included, into *s and derives the
 * two output flags. Returns 0, or -1 with a one-line reason in error when
 * a value does not fit its setting.
 */
int parseArguments(int argc, char *argv[], Settings *s, char *error,
    size_t errorlen);

#endif
