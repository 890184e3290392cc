/*
 * Builds the SQL text that stores readings: appendInsertColumns writes the INSERT head with the
 * fixed columns and then one column per reading field, formatStatement adds one VALUES tuple after
 * it, and formatArrivalMoment supplies the `moment` expression, which past FROM_UNIXTIME_MAX
 * becomes an offset from NOW().
 */
#include "outputs/statement.h"

#include <cstdio>

#include "message/fields.h"
#include "message/text_buffer.h"

void
appendInsertColumns(TextBuffer *t)
{
	appendText(t, "INSERT INTO `vavevizevoz` (`inverterid`,`moment`");
	for (const ReadingField &f : READING_FIELDS)
		appendText(t, ",`%s`", f.column);
	appendText(t, ")");
}

int
formatStatement(char *buf, size_t cap, const InverterReading *r,
    const char *escaped_id, const char *moment)
{
	TextBuffer stmt = textBuffer(buf, cap);

	appendInsertColumns(&stmt);
	appendText(&stmt, "  VALUES ('%s',%s", escaped_id, moment);
	appendFieldValues(&stmt, r);
	appendText(&stmt, ");");
	return (int)stmt.len;
}

void
formatArrivalMoment(char *buf, size_t cap, long long arrival)
{
	if (arrival <= FROM_UNIXTIME_MAX)
		snprintf(buf, cap, "FROM_UNIXTIME(%lld)", arrival);
	else
		snprintf(buf, cap, "NOW() + INTERVAL (%lld - UNIX_TIMESTAMP()) "
		    "SECOND", arrival);
}
