/*
 * Turns a message block into a reading: the id is copied and given its end, and each table field
 * is read big-endian at its offset by its type.
 */
#include "message/decode.h"

#include <cstdint>
#include <cstring>

#include "message/fields.h"
#include "message/message_format.h"

static long
readField(const unsigned char *p, FieldType type)
{
	switch (type) {
	case FIELD_S16:
		// Two bytes FF FE make 0xFFFE, which as int16_t is -2; as FIELD_U16 the same bytes give
		// 65534.
		return (int16_t)(uint16_t)(p[0] << 8 | p[1]);
	case FIELD_U16:
		return (uint16_t)(p[0] << 8 | p[1]);
	case FIELD_S32:
		return (int32_t)((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 |
		    (uint32_t)p[2] << 8 | p[3]);
	}
	return 0;
}

int
headerMatches(const unsigned char *message, int length)
{
	return length >= (int)sizeof MESSAGE_HEADER &&
	    memcmp(message, MESSAGE_HEADER, sizeof MESSAGE_HEADER) == 0;
}

InverterReading
decodeMessage(const unsigned char *message)
{
	InverterReading r{};

	/* the id ends early at a zero byte; p_id keeps room for the end */
	memcpy(r.p_id, message + OFF_ID, ID_LENGTH);
	r.p_id[ID_LENGTH] = '\0';
	for (const ReadingField &f : READING_FIELDS)
		setFieldValue(&r, &f, readField(message + f.offset, f.type));
	return r;
}
