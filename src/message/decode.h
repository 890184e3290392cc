#ifndef MESSAGE_DECODE_H
#define MESSAGE_DECODE_H

#include "message/inverter_reading.h"

int headerMatches(const unsigned char *message, int length);

/* Decodes a block that is at least MESSAGE_MIN_LENGTH bytes long. */
InverterReading decodeMessage(const unsigned char *message, int length);

#endif
