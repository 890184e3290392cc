#ifndef MESSAGE_FIELDS_H
#define MESSAGE_FIELDS_H

#include <cstddef>

#include "message/inverter_reading.h"
#include "message/text_buffer.h"

/* How a field's raw value sits in the message: big-endian, 2 or 4 bytes. */
enum FieldType {
	FIELD_S16,
	FIELD_U16,
	FIELD_S32,
};

/*
 * One measured value of a reading. The table READING_FIELDS holds the 22
 * of them in the order that the report, the record line, the INSERT and
 * the sender all use; each of those is derived from it.
 */
struct ReadingField {
	const char *name;	/* the sender's option, without its dashes */
	const char *column;	/* its column of `vavevizevoz` */
	/* the reading's member: one of the two, by its width */
	short InverterReading::*short_field = nullptr;
	long InverterReading::*long_field = nullptr;
	int offset;		/* in the message */
	FieldType type;
	int decimals;		/* shown as raw / 10^decimals with "%f"; 0: an integer */
	const char *unit;	/* "" when the value has none */
	const char *label;	/* the report line before the value */
	const char *tail;	/* the report line after the value */
	const char *fallback;	/* the sender's value when its option is not given */
};

/* Its width in the message, in bytes. */
constexpr int
fieldSize(FieldType type)
{
	return type == FIELD_S32 ? 4 : 2;
}

constexpr int READING_FIELD_COUNT = 22;
extern const ReadingField READING_FIELDS[READING_FIELD_COUNT];

long fieldValue(const InverterReading *r, const ReadingField *f);
void setFieldValue(InverterReading *r, const ReadingField *f, long raw);

/* The smallest and largest raw value the field's type holds. */
long fieldMin(const ReadingField *f);
long fieldMax(const ReadingField *f);

/* Room for any value's text: -214748364.800000 is the longest. */
constexpr size_t FIELD_TEXT_SIZE = 32;

/* The value as printed everywhere: "%f" of raw / 10^decimals, or "%ld". */
int formatFieldPrintf(char *buf, size_t cap, const InverterReading *r,
    const ReadingField *f);

/* Appends ",value" for each of the 22 fields, in formatFieldPrintf's form:
 * the tail of the record line and of the INSERT's VALUES. */
void appendFieldValues(TextBuffer *t, const InverterReading *r);

#endif
