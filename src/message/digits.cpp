/*
 * Parses single hex digits and whole unsigned decimal numbers, with -1 as the failure value of
 * both.
 */
#include "message/digits.h"

#include <cerrno>
#include <cstdlib>

int
hexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}

long
wholeNumber(const char *text)
{
	char *end;

	/* strtol alone would take a sign and leading blanks */
	if (text == nullptr || *text < '0' || *text > '9')
		return -1;
	errno = 0;
	long v = strtol(text, &end, 10);
	// A trailing byte, as in "12a", or a value past LONG_MAX gives -1.
	if (*end != '\0' || errno == ERANGE)
		return -1;
	return v;
}
