#ifndef MESSAGE_DIGITS_H
#define MESSAGE_DIGITS_H

/* The value of a hex digit of either case, or -1. */
int hexDigit(char c);

/*
 * A decimal number that is all of text: digits only, no sign, no blank,
 * no more than a long holds. Returns it, or -1 (also for a null text).
 */
long wholeNumber(const char *text);

#endif
