#include "message/text_buffer.h"

#include <cstdarg>
#include <cstdio>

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
	size_t at = t->len < t->cap ? t->len : t->cap;

	va_start(ap, format);
	int n = vsnprintf(t->buf + at, t->cap - at, format, ap);
	va_end(ap);
	if (n > 0)
		t->len += (size_t)n;
}
