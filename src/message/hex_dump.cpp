#include "message/hex_dump.h"

/* Eight bytes a line, each as "XX ", and one more line end after the last
 * byte: a length that is a multiple of 8 ends with an empty line. */
void
printHexDump(FILE *out, const unsigned char *message, int length)
{
	for (int i = 0; i < length; i++) {
		fprintf(out, "%02X ", message[i]);
		if ((i + 1) % 8 == 0)
			fputc('\n', out);
	}
	fputc('\n', out);
}
