/*
 * Builds the SQL text the database writer sends: the multi-row INSERT of readings and the
 * statements on the marker table. Each function only appends to a TextBuffer, so callers chain
 * them into one transaction's text.
 */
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
	// A comma goes before every row but the first, so the rows join as "(...),(...)".
	appendText(t, "%s('%s',%s", first ? "" : ",", escaped_id, moment);
	appendFieldValues(t, r);
	appendString(t, ")");
}

static void
appendKeys(TextBuffer *t, const char *open, const char *between,
    const char *close, const uint64_t *keys, int n)
{
	// With keys {5,9} and "(", ",", ")" this gives "(5,9)"; with n = 0 only close is written.
	for (int i = 0; i < n; i++)
		appendText(t, "%s%llu", i == 0 ? open : between,
		    (unsigned long long)keys[i]);
	appendString(t, close);
}

void
appendMarkerInsert(TextBuffer *t, const uint64_t *keys, int n)
{
	// keys[0] is read before any check, so n must be at least 1.
	appendText(t, "INSERT INTO `%s` (`batch_key`,`reading_keys`) VALUES "
	    "(%llu,", MARKER_TABLE, (unsigned long long)keys[0]);
	appendKeys(t, "'", ",", "')", keys, n);
}

void
appendBatchLookup(TextBuffer *t, uint64_t batch_key)
{
	appendText(t, "SELECT 1 FROM `%s` WHERE `batch_key`=%llu",
	    MARKER_TABLE, (unsigned long long)batch_key);
}

void
appendReadingLookup(TextBuffer *t, uint64_t key)
{
	// FIND_IN_SET compares strings, so the key is quoted.
	appendText(t, "SELECT 1 FROM `%s` WHERE FIND_IN_SET('%llu',"
	    "`reading_keys`) LIMIT 1 LOCK IN SHARE MODE", MARKER_TABLE,
	    (unsigned long long)key);
}

void
appendMarkerDelete(TextBuffer *t, const uint64_t *batch_keys, int n)
{
	appendText(t, "DELETE FROM `%s` WHERE `batch_key` IN ", MARKER_TABLE);
	appendKeys(t, "(", ",", ")", batch_keys, n);
}
