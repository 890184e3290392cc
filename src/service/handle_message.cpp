/*
 * Takes one received block through its length and header checks, counts it in the metrics, decodes
 * it and feeds the reading to the outputs the settings enable.
 */
#include "service/handle_message.h"

#include <cstdio>
#include <ctime>

#include "message/decode.h"
#include "message/hex_dump.h"
#include "message/message_format.h"
#include "message/report.h"
#include "metrics/metrics_store.h"
#include "outputs/csv_output.h"
#include "outputs/database_output.h"
#include "outputs/writer_handoff.h"

void
handleMessage(const Settings *s, const unsigned char *message, int length)
{
	// Read once, this time stamps the gauge and the database record, and its local form goes to
	// the console and CSV lines.
	time_t timer = time(nullptr);
	struct tm tm_info;

	/* localtime_r uses the zone that the listener loaded once at start-up */
	localtime_r(&timer, &tm_info);

	/* the one length check: decodeMessage reads without checks of its own */
	if (length < MESSAGE_MIN_LENGTH) {
		// A length of 0, where the peer sent nothing, is counted apart from a short block.
		countMetric(length == 0 ? MESSAGES_NO_DATA : MESSAGES_TOO_SHORT);
		puts("Message to short? Do not process.");
		return;
	}
	printHexDump(stdout, message, length);
	if (!headerMatches(message, length)) {
		countMetric(MESSAGES_BAD_HEADER);
		puts("Header does not match hex: 68 81 41 B0");
		fputs("Skip message", stdout);
		return;
	}
	InverterReading reading = decodeMessage(message);
	countMetric(MESSAGES_HANDLED);
	raiseMetricGauge(LAST_READING_TIME, (int64_t)timer);

	if (!s->silent)
		printReport(stdout, &reading, &tm_info);
	if (s->csv_enabled)
		appendCsvRecord(s->csvfile, &reading, &tm_info);
	// With batching on, the reading is handed to a writer rather than stored here. The spool path
	// goes along only when the spool is on, otherwise nullptr.
	if (s->mysql_enabled && s->db.mysql_batch > 0)
		handOverReading(&reading, timer,
		    s->spool_enabled ? s->spoolfile : nullptr);
	else if (s->mysql_enabled)
		storeDatabaseRecord(&s->db, &reading, timer,
		    s->spool_enabled ? s->spoolfile : nullptr);
}
