/*
 * Parses one CSV record line into its time, id, summed AC power and day counter. Every field's
 * text and range is checked, and any mismatch rejects the whole line. insideQuotes lets the caller
 * join lines that a line end inside a quoted id split apart.
 */
#include "report/record_row.h"

#include <cstring>

#include "message/fields.h"
#include "message/message_format.h"
#include "message/scaled_value.h"

/* the quoted id from text[*pos] (its opening quote), up to its closing
 * quote; -1 when it does not end */
static int
readQuotedId(const char *text, size_t len, size_t *pos, std::string *id)
{
	size_t i = *pos + 1;

	for (;;) {
		if (i >= len)
			return -1;
		// A doubled quote stands for one quote in the id and a single one closes it, so the text
		// "a""b" yields a"b.
		if (text[i] == '"') {
			if (i + 1 < len && text[i + 1] == '"') {
				*id += '"';
				i += 2;
				continue;
			}
			*pos = i + 1;
			return 0;
		}
		*id += text[i++];
	}
}

int
parseRecordRow(const char *text, size_t len, RecordRow *row)
{
	const size_t time_len = CLOCK_TEXT_SIZE - 1;
	size_t pos = time_len + 1;

	if (len <= pos || text[time_len] != ',' ||
	    parseClockTime(text, time_len, &row->when) == -1)
		return -1;
	row->id.clear();
	if (text[pos] == '"') {
		if (readQuotedId(text, len, &pos, &row->id) == -1)
			return -1;
	} else {
		// A bare id runs to the next comma; if there is none, it takes the rest of the line, and
		// the first value's comma check then fails.
		const char *comma = (const char *)memchr(text + pos, ',', len - pos);
		size_t end = comma != nullptr ? (size_t)(comma - text) : len;
		row->id.assign(text + pos, end - pos);
		pos = end;
	}
	if (row->id.empty() || row->id.size() > (size_t)ID_LENGTH)
		return -1;

	row->power = 0;
	row->today = 0;
	for (const ReadingField &f : READING_FIELDS) {
		char value[FIELD_TEXT_SIZE];
		long raw;

		if (pos >= len || text[pos] != ',')
			return -1;
		pos++;
		size_t end = pos;
		while (end < len && text[end] != ',')
			end++;
		// A value that would not fit the buffer with its terminator fails the line instead of
		// being cut short.
		if (end - pos >= sizeof value)
			return -1;
		memcpy(value, text + pos, end - pos);
		value[end - pos] = '\0';
		pos = end;
		if (parseScaled(value, f.decimals, fieldMin(&f), fieldMax(&f),
		    &raw) != SCALED_OK)
			return -1;
		if (strcmp(f.column, "p_today") == 0)
			row->today = raw;
		else if (strcmp(f.unit, "W") == 0)
			row->power += raw;	/* ac1_p, ac2_p, ac3_p */
	}
	// Any text after the last value makes the line invalid.
	return pos == len ? 0 : -1;
}

bool
insideQuotes(const std::string &text)
{
	size_t quotes = 0;

	/* only the id holds double quotes: an odd count leaves it open */
	for (char c : text)
		quotes += c == '"';
	return quotes % 2 == 1;
}
