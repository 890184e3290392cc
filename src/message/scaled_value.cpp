/*
 * Converts between decimal text and raw integer units (the value times 10^decimals) in both
 * directions without floating point. parseScaled reads the sign, whole digits and decimals,
 * refusing non-zero digits past the step, then scales and range-checks. formatScaledExact splits
 * the magnitude by the unit.
 */
#include "message/scaled_value.h"

#include <cstdio>
#include <cstdlib>

/* Far beyond any field, far below the limits of long. */
constexpr long long SCALED_CEILING = 1000000000000LL;

ScaledError
parseScaled(const char *text, int decimals, long min, long max, long *raw)
{
	const char *p = text;
	long long whole = 0, fraction = 0;
	int digits = 0, negative = 0;

	if (*p == '-' || *p == '+')
		negative = *p++ == '-';
	for (; *p >= '0' && *p <= '9'; p++, digits++) {
		// Digits past the ceiling add nothing more, so a long run of digits cannot overflow whole;
		// its value stays at or above the ceiling.
		if (whole < SCALED_CEILING)
			whole = whole * 10 + (*p - '0');
	}
	int places = 0;
	if (*p == '.') {
		for (p++; *p >= '0' && *p <= '9'; p++, digits++, places++) {
			if (places < decimals)
				fraction = fraction * 10 + (*p - '0');
			else if (*p != '0')
				return SCALED_TOO_MANY_DECIMALS;
		}
	}
	if (digits == 0 || *p != '\0')
		return SCALED_NOT_A_NUMBER;
	// Pads the fraction to the full step. For "23.5" at two decimals the fraction reads 5 and
	// becomes 50, giving 23 * 100 + 50 = 2350.
	for (; places < decimals; places++)
		fraction *= 10;

	long long v = whole;
	for (int i = 0; i < decimals; i++)
		v *= 10;
	v += fraction;
	if (negative)
		v = -v;
	if (v < min || v > max)
		return SCALED_OUT_OF_RANGE;
	*raw = (long)v;
	return SCALED_OK;
}

void
formatScaledExact(char *buf, size_t cap, long raw, int decimals)
{
	long long unit = 1;

	for (int i = 0; i < decimals; i++)
		unit *= 10;
	/* widen first: the magnitude of the most negative value must fit */
	long long magnitude = llabs((long long)raw);
	const char *sign = raw < 0 ? "-" : "";
	if (decimals == 0)
		snprintf(buf, cap, "%s%lld", sign, magnitude);
	else
		snprintf(buf, cap, "%s%lld.%0*lld", sign, magnitude / unit,
		    decimals, magnitude % unit);
}
