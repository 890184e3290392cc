#include "outputs/batch_statement.h"

#include "message/fields.h"
#include "outputs/statement.h"

const char MARKER_SWEEP[] = "DELETE FROM `vavevizevoz_stored` WHERE "
    "`stored_at` < NOW() - INTERVAL 7 DAY LIMIT 100000";

void
appendBatchInsertHead(TextBuffer *t)
{
	appendInsertColumns(t);
	appendString(t, " VALUES ");
}

void
appendBatchRow(TextBuffer *t, bool first, const InverterReading *r,
    const char *escaped_id, const char *moment)
{
	appendText(t, "%s('%s',%s", first ? "" : ",", escaped_id, moment);
	appendFieldValues(t, r);
	appendString(t, ")");
}

static void
appendKeys(TextBuffer *t, const char *open, const char *between,
    const char *close, const uint64_t *keys, int n)
{
	for (int i = 0; i < n; i++)
		appendText(t, "%s%llu", i == 0 ? open : between,
		    (unsigned long long)keys[i]);
	appendString(t, close);
}

void
appendMarkerInsert(TextBuffer *t, const uint64_t *keys, int n)
{
	appendText(t, "INSERT INTO `%s` (`reading_key`) VALUES ", MARKER_TABLE);
	appendKeys(t, "(", "),(", ")", keys, n);
}

void
appendMarkerLookup(TextBuffer *t, const uint64_t *keys, int n)
{
	appendText(t, "SELECT `reading_key` FROM `%s` WHERE `reading_key` IN ",
	    MARKER_TABLE);
	appendKeys(t, "(", ",", ")", keys, n);
}

void
appendMarkerDelete(TextBuffer *t, const uint64_t *keys, int n)
{
	appendText(t, "DELETE FROM `%s` WHERE `reading_key` IN ", MARKER_TABLE);
	appendKeys(t, "(", ",", ")", keys, n);
}
