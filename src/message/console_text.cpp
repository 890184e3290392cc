#include "message/console_text.h"

#include <cstdio>
#include <cstring>

void
consoleId(char *buf, size_t cap, const char *id)
{
	escapeId(buf, cap, id, "");
}

void
escapeId(char *buf, size_t cap, const char *id, const char *also)
{
	size_t n = 0;

	if (cap == 0)
		return;
	for (const unsigned char *p = (const unsigned char *)id; *p != '\0';
	    p++) {
		bool raw = *p >= 0x20 && *p <= 0x7E &&
		    strchr(also, *p) == nullptr;
		size_t need = raw ? 1 : 4;
		if (n + need >= cap)
			break;
		if (raw)
			buf[n++] = (char)*p;
		else
			n += (size_t)snprintf(buf + n, cap - n, "\\x%02X", *p);
	}
	buf[n] = '\0';
}
