/*
 * Turns an inverter id's raw bytes into HTML text one byte at a time, appending to the caller's
 * string.
 */
#include "report/html_text.h"

#include <cstdio>

void
appendHtmlId(std::string *out, const char *id, size_t len)
{
	for (size_t i = 0; i < len; i++) {
		unsigned char b = (unsigned char)id[i];
		char hex[5];

		switch (b) {
		case '&':
			*out += "&amp;";
			continue;
		case '<':
			*out += "&lt;";
			continue;
		case '>':
			*out += "&gt;";
			continue;
		case '"':
			*out += "&quot;";
			continue;
		case '\'':
			*out += "&#39;";
			continue;
		}
		// Worked case: byte 0xE9 becomes 0xC3 0xA9, its top two bits going into the lead byte and
		// its low six bits into the continuation byte.
		if (b >= 0x20 && b <= 0x7E && b != '\\') {
			*out += (char)b;
		} else if (b >= 0xA1 && b != 0xAD) {
			/* the latin1 character U+00A1 to U+00FF, in two bytes */
			*out += (char)(0xC0 | b >> 6);
			*out += (char)(0x80 | (b & 0x3F));
		} else {
			snprintf(hex, sizeof hex, "\\x%02X", b);
			*out += hex;
		}
	}
}
