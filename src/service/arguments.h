#ifndef SERVICE_ARGUMENTS_H
#define SERVICE_ARGUMENTS_H

#include <cstddef>
#include <cstdio>

#include "service/settings.h"

int startswith(const char *prefix, const char *string);

/*
 * Scans every element of argv, argv[0] included, into *s and derives the
 * output flags. Returns 0, or -1 with a one-line reason in why when
 * a value does not fit its setting.
 */
int parseArguments(int argc, char *argv[], Settings *s, char *why,
    size_t whylen);

/*
 * Writes one line to out for each element after argv[0] that begins with
 * "-" and matches no option; such elements are ignored all the same.
 * Returns how many there were.
 */
int reportUnknownOptions(FILE *out, int argc, char *argv[]);

/* The usage summary of every option, as --help prints it, and the
 * program's name and version, as --version does. */
void printUsage(FILE *out);
void printVersion(FILE *out);

#endif
