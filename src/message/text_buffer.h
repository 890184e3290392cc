#ifndef MESSAGE_TEXT_BUFFER_H
#define MESSAGE_TEXT_BUFFER_H

#include <cstddef>

/*
 * A fixed buffer that text is appended to with printf formats. It is never
 * overrun: what does not fit is cut, but len keeps counting, so that
 * len >= cap tells the caller the text did not fit.
 */
struct TextBuffer {
	char *buf;
	size_t cap;
	size_t len;
};

TextBuffer textBuffer(char *buf, size_t cap);
void appendText(TextBuffer *t, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
/* The same for a plain string, without the cost of a format. */
void appendString(TextBuffer *t, const char *s);

#endif
