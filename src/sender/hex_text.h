#ifndef SENDER_HEX_TEXT_H
#define SENDER_HEX_TEXT_H

#include <cstddef>

/*
 * Reads bytes written as pairs of hex digits ("68 81 41 B0 ...", either
 * case); white space may stand between bytes but not inside one. Returns
 * the byte count, or -1 with a reason in why.
 */
int parseHexText(const char *text, unsigned char *buf, int cap, char *why,
    size_t whylen);

#endif
