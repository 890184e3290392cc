#include "message/fields.h"

#include <climits>
#include <cstdio>

#include "message/message_format.h"

using R = InverterReading;

constexpr ReadingField READING_FIELDS[READING_FIELD_COUNT] = {
	{ 31, FIELD_S16, 1, "Temp    : ", "     \n", "temperature", "temp", "", &R::p_temp, nullptr },
	{ 69, FIELD_U16, 2, "E-Today : ", " kWh \n", "p_today", "etoday", "kWh", nullptr, &R::p_etoday },
	{ 71, FIELD_S32, 1, "E-Total : ", " kWh \n", "p_total", "etotal", "kWh", nullptr, &R::p_etotal },
	{ 75, FIELD_S32, 0, "H-Total : ", " H   \n", "h_total", "htotal", "h", nullptr, &R::p_htotal },
	{ 33, FIELD_S16, 1, "PV 1 U  : ", " V \n", "pv1_u", "pv1-u", "V", &R::p_vpv1, nullptr },
	{ 39, FIELD_S16, 1, "PV 1 I  : ", " A \n", "pv1_i", "pv1-i", "A", &R::p_ipv1, nullptr },
	{ 35, FIELD_S16, 1, "PV 2 U  : ", " V \n", "pv2_u", "pv2-u", "V", &R::p_vpv2, nullptr },
	{ 41, FIELD_S16, 1, "PV 2 I  : ", " A \n", "pv2_i", "pv2-i", "A", &R::p_ipv2, nullptr },
	{ 37, FIELD_S16, 1, "PV 3 U  : ", " V \n", "pv3_u", "pv3-u", "V", &R::p_vpv3, nullptr },
	{ 43, FIELD_S16, 1, "PV 3 I  : ", " A \n", "pv3_i", "pv3-i", "A", &R::p_ipv3, nullptr },
	{ 51, FIELD_S16, 1, "AC1 U   : ", " V \n", "ac1_u", "ac1-u", "V", &R::p_vac1, nullptr },
	{ 45, FIELD_S16, 1, "AC1 I   : ", " A \n", "ac1_i", "ac1-i", "A", &R::p_iac1, nullptr },
	{ 57, FIELD_S16, 2, "AC1 ?   : ", " ? \n", "ac1_f", "ac1-f", "", &R::p_fac1, nullptr },
	{ 59, FIELD_S16, 0, "AC1 P   : ", " W \n", "ac1_p", "ac1-p", "W", &R::p_pac1, nullptr },
	{ 53, FIELD_S16, 1, "AC2 U   : ", " V \n", "ac2_u", "ac2-u", "V", &R::p_vac2, nullptr },
	{ 47, FIELD_S16, 1, "AC2 I   : ", " A \n", "ac2_i", "ac2-i", "A", &R::p_iac2, nullptr },
	{ 61, FIELD_S16, 2, "AC2 ?   : ", " ? \n", "ac2_f", "ac2-f", "", &R::p_fac2, nullptr },
	{ 63, FIELD_S16, 0, "AC2 P   : ", " W \n", "ac2_p", "ac2-p", "W", &R::p_pac2, nullptr },
	/* the third line's voltage is labelled V where the others read U */
	{ 55, FIELD_S16, 1, "AC3 V   : ", " V \n", "ac3_u", "ac3-u", "V", &R::p_vac3, nullptr },
	{ 49, FIELD_S16, 1, "AC3 I   : ", " A \n", "ac3_i", "ac3-i", "A", &R::p_iac3, nullptr },
	{ 65, FIELD_S16, 2, "AC3 ?   : ", " ? \n", "ac3_f", "ac3-f", "", &R::p_fac3, nullptr },
	{ 67, FIELD_S16, 0, "AC3 P   : ", " W \n", "ac3_p", "ac3-p", "W", &R::p_pac3, nullptr },
};

/* Every field lies inside the shortest block that is decoded at all, so
 * a decoder that checked the length once reads each without a check. */
static constexpr bool
fieldsInsideMinimum(void)
{
	for (const ReadingField &f : READING_FIELDS) {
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
	return f->s != nullptr ? r->*(f->s) : r->*(f->l);
}

void
setFieldValue(InverterReading *r, const ReadingField *f, long raw)
{
	if (f->s != nullptr)
		r->*(f->s) = (short)raw;
	else
		r->*(f->l) = raw;
}

long
fieldMin(const ReadingField *f)
{
	switch (f->type) {
	case FIELD_S16:
		return SHRT_MIN;
	case FIELD_U16:
		return 0;
	case FIELD_S32:
		return INT_MIN;
	}
	return 0;
}

long
fieldMax(const ReadingField *f)
{
	switch (f->type) {
	case FIELD_S16:
		return SHRT_MAX;
	case FIELD_U16:
		return USHRT_MAX;
	case FIELD_S32:
		return INT_MAX;
	}
	return 0;
}

/*
 * Written with integer arithmetic, byte for byte what "%f" makes of
 * raw / 10.0 or raw / 100.0: every raw value has an exact decimal text, and
 * the double's error is far below the sixth decimal, so "%f" always rounds
 * to it. printf's "%f" was the costliest part of formatting a message.
 */
int
formatFieldValue(char *buf, size_t cap, const InverterReading *r,
    const ReadingField *f)
{
	char text[FIELD_TEXT_SIZE];
	char *p = text + sizeof text;
	long raw = fieldValue(r, f);
	unsigned long m = raw < 0 ? 0UL - (unsigned long)raw : (unsigned long)raw;

	*--p = '\0';
	if (f->decimals > 0) {
		for (int i = f->decimals; i < 6; i++)
			*--p = '0';
		for (int i = 0; i < f->decimals; i++, m /= 10)
			*--p = (char)('0' + m % 10);
		*--p = '.';
	}
	do {
		*--p = (char)('0' + m % 10);
		m /= 10;
	} while (m != 0);
	if (raw < 0)
		*--p = '-';
	return snprintf(buf, cap, "%s", p);
}
