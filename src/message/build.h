#ifndef MESSAGE_BUILD_H
#define MESSAGE_BUILD_H

#include <cstddef>

#include "message/inverter_reading.h"

/*
 * Encodes a reading as a valid inverter message of MESSAGE_MIN_LENGTH
 * bytes: the header, the fields at their offsets, zero bytes elsewhere.
 * Used by the sender, the tests and the benchmark. Returns the length,
 * or -1 when buf is too small.
 */
int buildMessage(const InverterReading *r, unsigned char *buf, size_t cap);

#endif
