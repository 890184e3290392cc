/*
 * Turns hex text into bytes in one pass. Blanks are skipped, and it stops with a reason at the
 * first bad pair, when cap is overflowed, or when no byte was read.
 */
#include "sender/hex_text.h"

#include <cctype>
#include <cstdio>

#include "message/digits.h"

int
parseHexText(const char *text, unsigned char *buf, int cap, char *why,
    size_t whylen)
{
	int n = 0;

	for (const char *p = text; *p != '\0';) {
		if (isspace((unsigned char)*p)) {
			p++;
			continue;
		}
		int hi = hexDigit(p[0]);
		// p[1] is read only once p[0] is a digit, so the scan never reads past the terminator.
		int lo = hi < 0 ? -1 : hexDigit(p[1]);
		if (hi < 0 || lo < 0) {
			snprintf(why, whylen,
			    "--hex: \"%.2s\" at position %d is not a byte in hex",
			    p, (int)(p - text) + 1);
			return -1;
		}
		if (n == cap) {
			snprintf(why, whylen, "--hex: more than %d bytes", cap);
			return -1;
		}
		buf[n++] = (unsigned char)(hi << 4 | lo);
		p += 2;
	}
	if (n == 0) {
		snprintf(why, whylen, "--hex: no bytes given");
		return -1;
	}
	return n;
}
