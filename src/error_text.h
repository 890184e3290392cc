#ifndef ERROR_TEXT_H
#define ERROR_TEXT_H

/*
 * Room for a one-line error text that a function fills for its caller
 * (a `why` buffer; see docs/design.md on the error conventions).
 */
constexpr unsigned ERROR_TEXT_SIZE = 160;

#endif
