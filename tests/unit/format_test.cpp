#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "message/fields.h"
#include "message/hex_dump.h"
#include "message/record_line.h"
#include "message/report.h"
#include "outputs/statement.h"
#include "support/messages.h"
#include "support/printed_text.h"
#include "support/service_process.h"

namespace {

struct tm
arrival(void)
{
	// Zeroed first so that fields strptime does not set, such as tm_isdst and tm_wday, hold zero
	// rather than stack contents.
	struct tm tm{};
	strptime("2026-03-04 05:06:07", "%Y-%m-%d %H:%M:%S", &tm);
	return tm;
}

std::string
hexDump(int length)
{
	std::vector<unsigned char> m(length);
	for (int i = 0; i < length; i++)
		m[i] = (unsigned char)i;
	return printedText([&](FILE *f) { printHexDump(f, m.data(), length); });
}

// Each byte prints as two upper-case hex digits and a blank, with a line end after every eighth
// byte and one more always at the close. So 8 bytes end in two line ends, and 9 bytes in one after
// the eighth and one after the ninth.
TEST(HexDump, LinesOfEightWithAFinalLineEnd)
{
	EXPECT_EQ(hexDump(3), "00 01 02 \n");
	EXPECT_EQ(hexDump(8), "00 01 02 03 04 05 06 07 \n\n");
	EXPECT_EQ(hexDump(9), "00 01 02 03 04 05 06 07 \n08 \n");
	EXPECT_EQ(printedText([](FILE *f) {
		unsigned char b[] = { 0xAB, 0xFF };
		printHexDump(f, b, 2);
	}), "AB FF \n");
}

// 143 bytes are 17 full lines plus 0x88 to 0x8E (21 characters and the closing line end, 22), with
// 18 line ends in all. 144 bytes are 18 full lines plus the extra line end: 19 line ends and 24 +
// 2 = 26 trailing characters.
TEST(HexDump, Sizes143And144)
{
	std::string d143 = hexDump(143);
	EXPECT_EQ(countText(d143, "\n"), 18u);
	EXPECT_EQ(d143.substr(d143.size() - 22), "88 89 8A 8B 8C 8D 8E \n");

	std::string d144 = hexDump(144);
	EXPECT_EQ(countText(d144, "\n"), 19u);
	EXPECT_EQ(d144.substr(d144.size() - 26), "88 89 8A 8B 8C 8D 8E 8F \n\n");
}

/* Values are formatted without printf; they must read exactly as "%f" of
 * raw / 10.0 or raw / 100.0 (and "%ld" of the integers) would print them:
 * every 16-bit value, and the 32-bit ones at and near their extremes. */
TEST(FieldValue, ReadsExactlyAsPrintfWould)
{
	// Both the whole signed and the whole unsigned 16-bit range, so a field read either way is
	// covered.
	std::vector<long> raws;
	for (long v = -32768; v <= 65535; v++)
		raws.push_back(v);
	for (long v : { 2147483647L, -2147483648L, 2147483646L, -2147483647L,
	    100000000L, -99999999L, 123456789L, -987654321L, 1999999999L })
		raws.push_back(v);
	char got[FIELD_TEXT_SIZE], want[64];
	for (int decimals = 0; decimals <= 2; decimals++) {
		ReadingField f{};
		f.decimals = decimals;
		f.long_field = &InverterReading::p_etotal;
		InverterReading r{};
		for (long raw : raws) {
			r.p_etotal = raw;
			formatFieldPrintf(got, sizeof got, &r, &f);
			// With 0 decimals the raw value prints as a plain integer; with 1 or 2 it prints as %f
			// of raw / 10 or raw / 100, e.g. raw -5 at 1 decimal reads "-0.500000".
			if (decimals == 0)
				snprintf(want, sizeof want, "%ld", raw);
			else
				snprintf(want, sizeof want, "%f",
				    raw / (decimals == 1 ? 10.0 : 100.0));
			// ASSERT stops at the first mismatch instead of reporting one failure for each of the
			// hundreds of thousands of values.
			ASSERT_STREQ(got, want) << raw << " at " << decimals;
		}
	}
}

TEST(RecordLine, ExactTextForASampleReading)
{
	InverterReading r = sampleReading();
	struct tm tm = arrival();
	char line[RECORD_LINE_SIZE];

	int n = formatRecordLine(line, sizeof line, &r, &tm);
	EXPECT_STREQ(line,
	    "2026-03-04 05:06:07,INV-0001,23.500000,7.340000,12345.600000,7890,"
	    "310.100000,5.100000,310.200000,5.200000,310.300000,5.300000,"
	    "230.100000,4.100000,50.010000,901,230.200000,4.200000,50.020000,-5,"
	    "230.300000,4.300000,49.990000,903\n");
	EXPECT_EQ(n, (int)strlen(line));
}

TEST(RecordLine, LongestLineFitsWhole)
{
	InverterReading r = longestReading();
	struct tm tm = arrival();
	char line[RECORD_LINE_SIZE];

	// The line end at index 303 shows the longest reading's 304 characters were written whole into
	// RECORD_LINE_SIZE.
	EXPECT_EQ(formatRecordLine(line, sizeof line, &r, &tm), 304);
	EXPECT_EQ(line[303], '\n');
}

// Ids holding a comma, a double quote, a line feed or a carriage return are enclosed in double
// quotes, each inner quote doubled. The last id is all quotes, the longest such field: 16 quotes
// become 32, plus the two around them.
TEST(RecordLine, IdsThatWouldBreakTheLineAreQuoted)
{
	const struct {
		const char *id;
		const char *field;
	} cases[] = {
		{ "plain id", "plain id" },
		{ "a,b", "\"a,b\"" },
		{ "say \"hi\"", "\"say \"\"hi\"\"\"" },
		{ "line\nbreak", "\"line\nbreak\"" },
		{ "cr\rhere", "\"cr\rhere\"" },
		{ "\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"",
		  "\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"" },
	};
	struct tm tm = arrival();
	for (const auto &c : cases) {
		InverterReading r = sampleReading();
		strcpy(r.p_id, c.id);
		char line[RECORD_LINE_SIZE];
		formatRecordLine(line, sizeof line, &r, &tm);
		// Only the time, the id and the temperature after it are compared; that is enough to show
		// the quoting does not shift the next field.
		std::string expect = std::string("2026-03-04 05:06:07,") + c.field +
		    ",23.500000,";
		EXPECT_EQ(std::string(line).substr(0, expect.size()), expect) << c.id;
	}
}

// One labelled line per field, the blanks after label and unit part of the exact text, then the
// reading's record line. A p_fac1 of 501 prints as 5.010000, so the value keeps its two decimals
// rather than a fixed width.
TEST(Report, ExactLinesWithTrailingBlanks)
{
	InverterReading r = sampleReading();
	strcpy(r.p_id, "AB");
	r.p_fac1 = 501;
	struct tm tm = arrival();
	std::string out = printedText([&](FILE *f) { printReport(f, &r, &tm); });

	EXPECT_EQ(out,
	    "Time    : 2026-03-04 05:06:07 \n"
	    "Serial  : AB     \n"
	    "Temp    : 23.500000     \n"
	    "E-Today : 7.340000 kWh \n"
	    "E-Total : 12345.600000 kWh \n"
	    "H-Total : 7890 H   \n"
	    "PV 1 U  : 310.100000 V \n"
	    "PV 1 I  : 5.100000 A \n"
	    "PV 2 U  : 310.200000 V \n"
	    "PV 2 I  : 5.200000 A \n"
	    "PV 3 U  : 310.300000 V \n"
	    "PV 3 I  : 5.300000 A \n"
	    "AC1 U   : 230.100000 V \n"
	    "AC1 I   : 4.100000 A \n"
	    "AC1 ?   : 5.010000 ? \n"
	    "AC1 P   : 901 W \n"
	    "AC2 U   : 230.200000 V \n"
	    "AC2 I   : 4.200000 A \n"
	    "AC2 ?   : 50.020000 ? \n"
	    "AC2 P   : -5 W \n"
	    "AC3 V   : 230.300000 V \n"
	    "AC3 I   : 4.300000 A \n"
	    "AC3 ?   : 49.990000 ? \n"
	    "AC3 P   : 903 W \n" +
	    recordLineFor(r, "2026-03-04 05:06:07"));
}

TEST(Statement, ExactTextAndWorstCaseLength)
{
	InverterReading r = sampleReading();
	char buf[STATEMENT_SIZE];

	// MOMENT_NOW writes NOW() in the moment column. The id comes from the argument, not the
	// reading, inside single quotes.
	formatStatement(buf, sizeof buf, &r, "INV-0001", MOMENT_NOW);
	EXPECT_STREQ(buf,
	    "INSERT INTO `vavevizevoz` (`inverterid`,`moment`,`temperature`,"
	    "`p_today`,`p_total`,`h_total`,`pv1_u`,`pv1_i`,`pv2_u`,`pv2_i`,"
	    "`pv3_u`,`pv3_i`,`ac1_u`,`ac1_i`,`ac1_f`,`ac1_p`,`ac2_u`,`ac2_i`,"
	    "`ac2_f`,`ac2_p`,`ac3_u`,`ac3_i`,`ac3_f`,`ac3_p`)  VALUES "
	    "('INV-0001',NOW(),23.500000,7.340000,12345.600000,7890,310.100000,"
	    "5.100000,310.200000,5.200000,310.300000,5.300000,230.100000,4.100000,"
	    "50.010000,901,230.200000,4.200000,50.020000,-5,230.300000,4.300000,"
	    "49.990000,903);");

	InverterReading worst = longestReading();
	/* the most negative totals give two characters more than the
	 * largest positive ones (538) */
	EXPECT_EQ(formatStatement(buf, sizeof buf, &worst, "ABCDEFGHIJKLMNOP",
	    MOMENT_NOW), 540);
	/* a fully escaped id (every byte doubled) still fits */
	EXPECT_LT(formatStatement(buf, sizeof buf, &worst,
	    std::string(32, '\\').c_str(), MOMENT_NOW), (int)sizeof buf);
}

} // namespace
