/*
 * Appends to the bounded buffer: each call writes at len, cuts what does not fit, and still adds
 * the full wanted length to len.
 */
#include "message/text_buffer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

TextBuffer
textBuffer(char *buf, size_t cap)
{
	if (cap > 0)
		buf[0] = '\0';
	return TextBuffer{ buf, cap, 0 };
}

void
appendText(TextBuffer *t, const char *format, ...)
{
	va_list ap;
	// Once len has passed cap, the room is 0, so vsnprintf writes nothing and only counts.
	size_t at = t->len < t->cap ? t->len : t->cap;

	va_start(ap, format);
	int n = vsnprintf(t->buf + at, t->cap - at, format, ap);
	va_end(ap);
	if (n > 0)
		t->len += (size_t)n;
}

void
appendString(TextBuffer *t, const char *s)
{
	size_t n = strlen(s);

	if (t->len < t->cap) {
		size_t room = t->cap - t->len - 1;
		size_t copy = n < room ? n : room;
		memcpy(t->buf + t->len, s, copy);
		t->buf[t->len + copy] = '\0';
	}
	t->len += n;
}
