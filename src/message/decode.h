#ifndef MESSAGE_DECODE_H
#define MESSAGE_DECODE_H

#include "message/inverter_reading.h"

/* 1 when the block is at least 4 bytes long and starts with the header. */
int headerMatches(const unsigned char *message, int length);

/*
 * Decodes a block. The length is checked once, where a block enters:
 * the caller passes only blocks of MESSAGE_MIN_LENGTH bytes or more, and
 * every field lies inside that many (message/fields.cpp proves it at
 * compile time), so the reads need no check of their own.
 */
InverterReading decodeMessage(const unsigned char *message);

#endif
