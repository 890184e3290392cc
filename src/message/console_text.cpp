/*
 * Writes bytes as printable text, turning each byte outside blank to tilde, or listed in also,
 * into a four-character \xNN escape.
 */
#include "message/console_text.h"

#include <cstdio>
#include <cstring>

void
escapeForConsole(char *buf, size_t cap, const char *id)
{
	escapeBytes(buf, cap, id, strlen(id), "");
}

void
escapeBytes(char *buf, size_t cap, const char *bytes, size_t len,
    const char *also)
{
	size_t n = 0;

	if (cap == 0)
		return;
	for (size_t i = 0; i < len; i++) {
		unsigned char c = (unsigned char)bytes[i];
		/* c is never 0 at the strchr, which would find also's end */
		bool raw = c >= 0x20 && c <= 0x7E && strchr(also, c) == nullptr;
		size_t need = raw ? 1 : 4;
		// The >= keeps one byte for the final '\0', and an escape that would not fit whole is
		// dropped with all bytes after it.
		if (n + need >= cap)
			break;
		if (raw)
			buf[n++] = (char)c;
		else
			n += (size_t)snprintf(buf + n, cap - n, "\\x%02X", c);
	}
	buf[n] = '\0';
}
