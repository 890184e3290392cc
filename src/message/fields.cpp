/*
 * Defines the table of the 22 measured values of a reading and the operations that walk it:
 * reading and writing a field's member of InverterReading, the raw range of its type, and its
 * decimal text. A compile-time check ties every offset to the minimum message length, so the
 * encoder and decoder can walk the table without length checks. formatFieldPrintf builds each
 * value's text from integers alone, and appendFieldValues chains those texts, each led by a comma,
 * for the record line and the INSERT.
 */
#include "message/fields.h"

#include <climits>
#include <cstdio>

#include "message/message_format.h"

using R = InverterReading;

// The entries are in output order, not offset order: temp at 31 comes first, etoday at 69 second.
// Each entry sets exactly one member pointer; the S16 fields use short_field, the U16 and S32
// fields long_field.
constexpr ReadingField READING_FIELDS[READING_FIELD_COUNT] = {
	{ .name = "temp", .column = "temperature", .short_field = &R::p_temp,
	  .offset = 31, .type = FIELD_S16, .decimals = 1, .unit = "",
	  .label = "Temp    : ", .tail = "     \n", .fallback = "25.0" },
	{ .name = "etoday", .column = "p_today", .long_field = &R::p_etoday,
	  .offset = 69, .type = FIELD_U16, .decimals = 2, .unit = "kWh",
	  .label = "E-Today : ", .tail = " kWh \n", .fallback = "5.00" },
	{ .name = "etotal", .column = "p_total", .long_field = &R::p_etotal,
	  .offset = 71, .type = FIELD_S32, .decimals = 1, .unit = "kWh",
	  .label = "E-Total : ", .tail = " kWh \n", .fallback = "1000.0" },
	{ .name = "htotal", .column = "h_total", .long_field = &R::p_htotal,
	  .offset = 75, .type = FIELD_S32, .decimals = 0, .unit = "h",
	  .label = "H-Total : ", .tail = " H   \n", .fallback = "100" },
	{ .name = "pv1-u", .column = "pv1_u", .short_field = &R::p_vpv1,
	  .offset = 33, .type = FIELD_S16, .decimals = 1, .unit = "V",
	  .label = "PV 1 U  : ", .tail = " V \n", .fallback = "300.0" },
	{ .name = "pv1-i", .column = "pv1_i", .short_field = &R::p_ipv1,
	  .offset = 39, .type = FIELD_S16, .decimals = 1, .unit = "A",
	  .label = "PV 1 I  : ", .tail = " A \n", .fallback = "4.0" },
	{ .name = "pv2-u", .column = "pv2_u", .short_field = &R::p_vpv2,
	  .offset = 35, .type = FIELD_S16, .decimals = 1, .unit = "V",
	  .label = "PV 2 U  : ", .tail = " V \n", .fallback = "300.0" },
	{ .name = "pv2-i", .column = "pv2_i", .short_field = &R::p_ipv2,
	  .offset = 41, .type = FIELD_S16, .decimals = 1, .unit = "A",
	  .label = "PV 2 I  : ", .tail = " A \n", .fallback = "4.0" },
	{ .name = "pv3-u", .column = "pv3_u", .short_field = &R::p_vpv3,
	  .offset = 37, .type = FIELD_S16, .decimals = 1, .unit = "V",
	  .label = "PV 3 U  : ", .tail = " V \n", .fallback = "0.0" },
	{ .name = "pv3-i", .column = "pv3_i", .short_field = &R::p_ipv3,
	  .offset = 43, .type = FIELD_S16, .decimals = 1, .unit = "A",
	  .label = "PV 3 I  : ", .tail = " A \n", .fallback = "0.0" },
	{ .name = "ac1-u", .column = "ac1_u", .short_field = &R::p_vac1,
	  .offset = 51, .type = FIELD_S16, .decimals = 1, .unit = "V",
	  .label = "AC1 U   : ", .tail = " V \n", .fallback = "230.0" },
	{ .name = "ac1-i", .column = "ac1_i", .short_field = &R::p_iac1,
	  .offset = 45, .type = FIELD_S16, .decimals = 1, .unit = "A",
	  .label = "AC1 I   : ", .tail = " A \n", .fallback = "3.4" },
	{ .name = "ac1-f", .column = "ac1_f", .short_field = &R::p_fac1,
	  .offset = 57, .type = FIELD_S16, .decimals = 2, .unit = "",
	  .label = "AC1 ?   : ", .tail = " ? \n", .fallback = "50.00" },
	{ .name = "ac1-p", .column = "ac1_p", .short_field = &R::p_pac1,
	  .offset = 59, .type = FIELD_S16, .decimals = 0, .unit = "W",
	  .label = "AC1 P   : ", .tail = " W \n", .fallback = "780" },
	{ .name = "ac2-u", .column = "ac2_u", .short_field = &R::p_vac2,
	  .offset = 53, .type = FIELD_S16, .decimals = 1, .unit = "V",
	  .label = "AC2 U   : ", .tail = " V \n", .fallback = "230.0" },
	{ .name = "ac2-i", .column = "ac2_i", .short_field = &R::p_iac2,
	  .offset = 47, .type = FIELD_S16, .decimals = 1, .unit = "A",
	  .label = "AC2 I   : ", .tail = " A \n", .fallback = "3.4" },
	{ .name = "ac2-f", .column = "ac2_f", .short_field = &R::p_fac2,
	  .offset = 61, .type = FIELD_S16, .decimals = 2, .unit = "",
	  .label = "AC2 ?   : ", .tail = " ? \n", .fallback = "50.00" },
	{ .name = "ac2-p", .column = "ac2_p", .short_field = &R::p_pac2,
	  .offset = 63, .type = FIELD_S16, .decimals = 0, .unit = "W",
	  .label = "AC2 P   : ", .tail = " W \n", .fallback = "780" },
	/* the third line's voltage is labelled V where the others read U */
	{ .name = "ac3-u", .column = "ac3_u", .short_field = &R::p_vac3,
	  .offset = 55, .type = FIELD_S16, .decimals = 1, .unit = "V",
	  .label = "AC3 V   : ", .tail = " V \n", .fallback = "230.0" },
	{ .name = "ac3-i", .column = "ac3_i", .short_field = &R::p_iac3,
	  .offset = 49, .type = FIELD_S16, .decimals = 1, .unit = "A",
	  .label = "AC3 I   : ", .tail = " A \n", .fallback = "3.4" },
	{ .name = "ac3-f", .column = "ac3_f", .short_field = &R::p_fac3,
	  .offset = 65, .type = FIELD_S16, .decimals = 2, .unit = "",
	  .label = "AC3 ?   : ", .tail = " ? \n", .fallback = "50.00" },
	{ .name = "ac3-p", .column = "ac3_p", .short_field = &R::p_pac3,
	  .offset = 67, .type = FIELD_S16, .decimals = 0, .unit = "W",
	  .label = "AC3 P   : ", .tail = " W \n", .fallback = "780" },
};

/* Every field lies inside the shortest block that is decoded at all, so
 * a decoder that checked the length once reads each without a check. */
static constexpr bool
fieldsInsideMinimum(void)
{
	for (const ReadingField &f : READING_FIELDS) {
		// The first bound keeps every field off the id's bytes; by the second, htotal at 75 with 4
		// bytes needs MESSAGE_MIN_LENGTH of at least 79.
		if (f.offset < OFF_ID + ID_LENGTH ||
		    f.offset + fieldSize(f.type) > MESSAGE_MIN_LENGTH)
			return false;
	}
	return true;
}
static_assert(fieldsInsideMinimum(), "a field lies outside the message");

long
fieldValue(const InverterReading *r, const ReadingField *f)
{
	// Each entry sets exactly one member pointer, so a null short_field means that the value sits
	// in the long member.
	return f->short_field != nullptr ? r->*(f->short_field) :
	    r->*(f->long_field);
}

void
setFieldValue(InverterReading *r, const ReadingField *f, long raw)
{
	// The cast to short keeps the whole value for the S16 fields that use short_field, since a
	// decoded S16 raw lies within a short.
	if (f->short_field != nullptr)
		r->*(f->short_field) = (short)raw;
	else
		r->*(f->long_field) = raw;
}

/* The smallest and largest raw value of each type. */
struct FieldRange {
	long min;
	long max;
};

static FieldRange
rangeOf(FieldType type)
{
	switch (type) {
	case FIELD_S16:
		return { SHRT_MIN, SHRT_MAX };
	// A U16 raw reaches 65535, more than a short holds, which is why etoday is kept in a long
	// member.
	case FIELD_U16:
		return { 0, USHRT_MAX };
	case FIELD_S32:
		return { INT_MIN, INT_MAX };
	}
	// Reached only for a value outside the three types, which gets the range 0 to 0.
	return { 0, 0 };
}

long
fieldMin(const ReadingField *f)
{
	return rangeOf(f->type).min;
}

long
fieldMax(const ReadingField *f)
{
	return rangeOf(f->type).max;
}

/*
 * Written with integer arithmetic, byte for byte what "%f" makes of
 * raw / 10.0 or raw / 100.0: every raw value has an exact decimal text, and
 * the double's error is far below the sixth decimal, so "%f" always rounds
 * to it. printf's "%f" was the costliest part of formatting a message.
 */
int
formatFieldPrintf(char *buf, size_t cap, const InverterReading *r,
    const ReadingField *f)
{
	char text[FIELD_TEXT_SIZE];
	char *p = text + sizeof text;
	long raw = fieldValue(r, f);
	// The magnitude is taken in unsigned arithmetic, so that even LONG_MIN is negated without
	// overflow; the sign is written last.
	unsigned long m = raw < 0 ? 0UL - (unsigned long)raw : (unsigned long)raw;

	*--p = '\0';
	// The text is built backwards from its end: the zeros that pad to six decimals, then the real
	// decimals, then the point. For raw -5 with one decimal: five zeros, the digit 5, the point,
	// then 0 and '-', giving -0.500000.
	if (f->decimals > 0) {
		for (int i = f->decimals; i < 6; i++)
			*--p = '0';
		for (int i = 0; i < f->decimals; i++, m /= 10)
			*--p = (char)('0' + m % 10);
		*--p = '.';
	}
	// A do-while, so that an integer part of zero still writes one 0; with no decimals this loop
	// alone gives the "%ld" form.
	do {
		*--p = (char)('0' + m % 10);
		m /= 10;
	} while (m != 0);
	if (raw < 0)
		*--p = '-';
	// Returns snprintf's count, which is the text's full length even when cap cuts it short.
	return snprintf(buf, cap, "%s", p);
}

void
appendFieldValues(TextBuffer *t, const InverterReading *r)
{
	char value[FIELD_TEXT_SIZE];

	// For a raw temp of 253 the first text appended is ",25.300000"; the table order fixes the
	// order of the values.
	for (const ReadingField &f : READING_FIELDS) {
		formatFieldPrintf(value, sizeof value, r, &f);
		appendString(t, ",");
		appendString(t, value);
	}
}
