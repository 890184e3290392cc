/*
 * Takes one received block through its checks. A block under the minimum length is refused before
 * any dump, and one with the wrong header is dumped and skipped. A block that passes both is
 * decoded, and the reading goes to each output the settings enable.
 */
#include "message/intake.h"

#include <cstdio>
#include <ctime>

#include "message/decode.h"
#include "message/hex_dump.h"
#include "message/message_format.h"
#include "message/report.h"
#include "outputs/csv_output.h"
#include "outputs/database_output.h"
#include "service/settings.h"

void
printMessage(const unsigned char *message, int length)
{
	// The arrival time is read once, before any check, and the report and the CSV line share it.
	time_t timer = time(nullptr);
	struct tm tm_info;

	/* localtime_r uses the zone that the listener loaded once at start-up */
	localtime_r(&timer, &tm_info);

	if (length < MESSAGE_MIN_LENGTH) {
		puts("Message to short? Do not process.");
		return;
	}
	printHexDump(stdout, message, length);
	if (!headerMatches(message, length)) {
		puts("Header does not match hex: 68 81 41 B0");
		fputs("Skip message", stdout);
		return;
	}
	InverterReading reading = decodeMessage(message, length);

	if (!settings.silent)
		printReport(stdout, &reading, &tm_info);
	if (settings.csv_enabled)
		appendCsvRecord(&reading, &tm_info);
	if (settings.mysql_enabled)
		storeDatabaseRecord(&reading);
}
