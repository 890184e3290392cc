#include "message/hex_dump.h"

/* Eight bytes a line, each as "XX ", and one more line end after the last
 * byte: a length that is a multiple of 8 ends with an empty line. Lines are
 * put together here: with a printf call per byte the dump was the costliest
 * part of a message's formatting. */
void
printHexDump(FILE *out, const unsigned char *message, int length)
{
	static const char digits[] = "0123456789ABCDEF";
	char line[8 * 3 + 1];
	int n = 0;

	for (int i = 0; i < length; i++) {
		line[n++] = digits[message[i] >> 4];
		line[n++] = digits[message[i] & 0x0f];
		line[n++] = ' ';
		if ((i + 1) % 8 == 0) {
			line[n++] = '\n';
			fwrite(line, 1, (size_t)n, out);
			n = 0;
		}
	}
	line[n++] = '\n';
	fwrite(line, 1, (size_t)n, out);
}
