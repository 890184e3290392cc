/*
 * Encodes a reading as a message block: zeroed first, then the header, the id and each table field
 * big-endian at its offset.
 */
#include "message/build.h"

#include <cstdint>
#include <cstring>

#include "message/fields.h"
#include "message/message_format.h"

static void
putBE(unsigned char *buf, uint32_t v, int size)
{
	for (int i = size - 1; i >= 0; i--) {
		buf[i] = (unsigned char)(v & 0xff);
		v >>= 8;
	}
}

int
buildMessage(const InverterReading *r, unsigned char *buf, size_t cap)
{
	if (cap < (size_t)MESSAGE_MIN_LENGTH)
		return -1;
	memset(buf, 0, MESSAGE_MIN_LENGTH);
	memcpy(buf, MESSAGE_HEADER, sizeof MESSAGE_HEADER);
	// An id shorter than ID_LENGTH keeps the memset's zero bytes after it, which is where the
	// decoder ends it.
	memcpy(buf + OFF_ID, r->p_id, strnlen(r->p_id, ID_LENGTH));
	for (const ReadingField &f : READING_FIELDS)
		putBE(buf + f.offset, (uint32_t)fieldValue(r, &f),
		    fieldSize(f.type));
	return MESSAGE_MIN_LENGTH;
}
