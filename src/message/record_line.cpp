#include "message/record_line.h"

#include <cstdio>
#include <cstring>

#include "message/console_text.h"
#include "message/fields.h"
#include "message/message_format.h"
#include "message/text_buffer.h"

void
formatTimestamp(char *buf, size_t cap, const struct tm *arrival)
{
	if (strftime(buf, cap, "%Y-%m-%d %H:%M:%S", arrival) == 0 && cap > 0)
		buf[0] = '\0';
}

/*
 * An id holding a comma, a double quote or a line end would shift the
 * columns or forge a line of its own, so such an id alone is written as a
 * quoted field with its double quotes doubled. Any other id goes as it is.
 */
static void
escapeForCsv(char *buf, size_t cap, const char *id)
{
	size_t n = 0;

	if (strpbrk(id, ",\"\r\n") == nullptr) {
		snprintf(buf, cap, "%s", id);
		return;
	}
	buf[n++] = '"';
	for (const char *p = id; *p != '\0' && n + 3 < cap; p++) {
		if (*p == '"')
			buf[n++] = '"';
		buf[n++] = *p;
	}
	buf[n++] = '"';
	buf[n] = '\0';
}

int
formatRecordLine(char *buf, size_t cap, const InverterReading *r,
    const struct tm *arrival)
{
	return formatRecordLineWithId(buf, cap, r, r->p_id, arrival);
}

int
formatRecordLineWithId(char *buf, size_t cap, const InverterReading *r,
    const char *id_text, const struct tm *arrival)
{
	char timebuffer[TIMESTAMP_SIZE];
	char id[2 * CONSOLE_ID_SIZE + 3];
	TextBuffer line = textBuffer(buf, cap);

	formatTimestamp(timebuffer, sizeof timebuffer, arrival);
	escapeForCsv(id, sizeof id, id_text);
	appendText(&line, "%s,%s", timebuffer, id);
	appendFieldValues(&line, r);
	appendString(&line, "\n");
	return (int)line.len;
}
