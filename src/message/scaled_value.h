#ifndef MESSAGE_SCALED_VALUE_H
#define MESSAGE_SCALED_VALUE_H

#include <cstddef>

/* Why a value text was refused. */
enum ScaledError {
	SCALED_OK = 0,
	SCALED_NOT_A_NUMBER,
	SCALED_TOO_MANY_DECIMALS,
	SCALED_OUT_OF_RANGE,
};

/*
 * Reads a plain decimal text ("23.5", "-0.25", "7") into raw units, the
 * value times 10^decimals, exactly: no rounding. Digits beyond the field's
 * step are refused unless they are zeros ("23.50" is 235 at one decimal),
 * so a text never stands for another value than the one written. The
 * sender reads its options with it, the spool its lines.
 */
ScaledError parseScaled(const char *text, int decimals, long min, long max,
    long *raw);

/* The raw value in human units with exactly `decimals` decimals. */
void formatScaledExact(char *buf, size_t cap, long raw, int decimals);

#endif
