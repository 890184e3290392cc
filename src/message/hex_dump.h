/*
 * Declares the hex dump, eight bytes a line, that is written for each received block.
 */
#ifndef MESSAGE_HEX_DUMP_H
#define MESSAGE_HEX_DUMP_H

#include <cstdio>

void printHexDump(FILE *out, const unsigned char *message, int length);

#endif
