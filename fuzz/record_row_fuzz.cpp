/*
 * A record of the service's CSV file read by the report, as it reads each
 * line (with the lines that a quoted id's line ends split it into): any
 * bytes give a row or a refusal. A row that is taken holds an id of 1 to
 * 16 bytes and values within what a message can carry, and the id, shown
 * on the page, can neither end an attribute nor open a tag nor carry a
 * control byte.
 */
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "message/message_format.h"
#include "report/html_text.h"
#include "report/record_row.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const char *text = (const char *)data;
	RecordRow row;

	insideQuotes(std::string(text, size));
	if (parseRecordRow(text, size, &row) == -1)
		return 0;
	FUZZ_CHECK(!row.id.empty() && row.id.size() <= (size_t)ID_LENGTH);
	FUZZ_CHECK(row.today >= 0 && row.today <= 65535);
	FUZZ_CHECK(row.power >= 3 * -32768L && row.power <= 3 * 32767L);
	FUZZ_CHECK(row.when.second >= 0 && row.when.second < 86400);

	std::string shown;
	appendHtmlId(&shown, row.id.data(), row.id.size());
	FUZZ_CHECK(shown.find_first_of("<>\"'") == std::string::npos);
	for (unsigned char c : shown)
		FUZZ_CHECK(c >= 0x20 && c != 0x7F);
	return 0;
}
