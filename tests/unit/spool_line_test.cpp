/*
 * Tests the spool line text: formatSpoolLine writes a state word, the arrival, a quoted escaped
 * id, every value, an optional key and a CRC-32 of the text in between. parseSpoolLine reads that
 * text back without its newline and gives a reason on refusal. refusal() turns a parse into that
 * reason. withBody() wraps an edited body in a correct check sum, so only the form checks can
 * refuse it. The tests cover exact output, id escaping, exact round trips, torn or altered lines,
 * hand-made lines and the key.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "outputs/spool_line.h"
#include "support/messages.h"

namespace {

// The arrival time written into SAMPLE_LINE's arrival= field.
const long long ARRIVAL = 1772600767;	/* 2026-03-04 05:06:07 UTC */

/* checked by hand: python3 -c 'import zlib; print("%08x" % zlib.crc32(b"arrival=..."))' */
const char SAMPLE_LINE[] =
    "todo arrival=1772600767 inverterid=\"INV-0001\" temperature=23.5 "
    "p_today=7.34 p_total=12345.6 h_total=7890 pv1_u=310.1 pv1_i=5.1 "
    "pv2_u=310.2 pv2_i=5.2 pv3_u=310.3 pv3_i=5.3 ac1_u=230.1 ac1_i=4.1 "
    "ac1_f=50.01 ac1_p=901 ac2_u=230.2 ac2_i=4.2 ac2_f=50.02 ac2_p=-5 "
    "ac3_u=230.3 ac3_i=4.3 ac3_f=49.99 ac3_p=903 crc32=6e841ce2\n";

std::string
spoolLine(const InverterReading &r, long long arrival)
{
	// Uses the returned length rather than a terminator; a non-positive result fails the test and
	// gives an empty string.
	char buf[SPOOL_LINE_SIZE];
	int n = formatSpoolLine(buf, sizeof buf, &r, arrival);

	EXPECT_GT(n, 0);
	return n > 0 ? std::string(buf, (size_t)n) : "";
}

/* "" when the line (without its line end) is taken, else the reason */
std::string
refusal(const std::string &line)
{
	InverterReading r;
	long long arrival;
	int done;
	const char *why = nullptr;

	// Passes the exact length, so zero bytes inside the text count as part of the line. Returns
	// the parser's reason, or "(no reason)" if it refuses without setting one.
	if (parseSpoolLine(line.data(), line.size(), &r, &arrival, &done,
	    &why) == 0)
		return "";
	return why != nullptr ? why : "(no reason)";
}

bool
sameReading(const InverterReading &a, const InverterReading &b)
{
	// Compares field by field, with strcmp for the id, so bytes after the id's terminator and
	// struct padding do not count.
	return strcmp(a.p_id, b.p_id) == 0 && a.p_temp == b.p_temp &&
	    a.p_vpv1 == b.p_vpv1 && a.p_vpv2 == b.p_vpv2 && a.p_vpv3 == b.p_vpv3 &&
	    a.p_ipv1 == b.p_ipv1 && a.p_ipv2 == b.p_ipv2 && a.p_ipv3 == b.p_ipv3 &&
	    a.p_vac1 == b.p_vac1 && a.p_vac2 == b.p_vac2 && a.p_vac3 == b.p_vac3 &&
	    a.p_iac1 == b.p_iac1 && a.p_iac2 == b.p_iac2 && a.p_iac3 == b.p_iac3 &&
	    a.p_fac1 == b.p_fac1 && a.p_fac2 == b.p_fac2 && a.p_fac3 == b.p_fac3 &&
	    a.p_pac1 == b.p_pac1 && a.p_pac2 == b.p_pac2 && a.p_pac3 == b.p_pac3 &&
	    a.p_etoday == b.p_etoday && a.p_etotal == b.p_etotal &&
	    a.p_htotal == b.p_htotal;
}

/* A line with the given text between the state word and the check sum,
 * and the check sum that text really has. */
std::string
withBody(const std::string &body)
{
	char crc[16];
	snprintf(crc, sizeof crc, "%08x",
	    (unsigned)spoolLineCrc(body.data(), body.size()));
	return "todo " + body + " crc32=" + crc;
}

/* The sample line's text between the state word and the check sum. */
std::string
sampleBody(void)
{
	std::string line = SAMPLE_LINE;
	return line.substr(5, line.find(" crc32=") - 5);
}

std::string
replaced(std::string text, const std::string &from, const std::string &to)
{
	// Replaces only the first occurrence; a missing pattern fails the test and leaves the text
	// unchanged.
	size_t pos = text.find(from);
	EXPECT_NE(pos, std::string::npos) << from;
	if (pos != std::string::npos)
		text.replace(pos, from.size(), to);
	return text;
}

TEST(SpoolLine, ExactTextForASampleReading)
{
	EXPECT_EQ(spoolLine(sampleReading(), ARRIVAL), SAMPLE_LINE);
}

TEST(SpoolLine, SafeIdShowsEveryByteUnambiguously)
{
	// Quote, backslash, control bytes and bytes from 0x7F up become \x with two upper-case hex
	// digits, so the quote is \x22 and the backslash \x5C. Other printable bytes, space and single
	// quote included, stay as they are, always inside quotes.
	const struct {
		std::string id, shown;
	} cases[] = {
		{ "INV-0001", "\"INV-0001\"" },
		{ "", "\"\"" },
		{ "trailing  ", "\"trailing  \"" },
		{ "a\"b\\c'd", "\"a\\x22b\\x5Cc'd\"" },
		{ "\x01\t\n\x1f\x7f", "\"\\x01\\x09\\x0A\\x1F\\x7F\"" },
		{ "\x80\xe9\xff~ ", "\"\\x80\\xE9\\xFF~ \"" },
		{ std::string(16, '\xff'), "\"" + [] {
			// Sixteen 0xFF bytes take four characters each once escaped: 64 plus two quotes, which
			// must fit SPOOL_ID_SIZE.
			std::string s;
			for (int i = 0; i < 16; i++)
				s += "\\xFF";
			return s;
		}() + "\"" },
	};
	for (const auto &c : cases) {
		char buf[SPOOL_ID_SIZE];
		escapeForSpoolLine(buf, sizeof buf, c.id.c_str());
		EXPECT_EQ(buf, c.shown);
	}
}

/* Every reading the decoder can give comes back exactly, in both states. */
TEST(SpoolLine, EveryReadingReadsBackExactly)
{
	// Covers an empty id on a default reading, trailing spaces, characters used in the line's own
	// syntax, and the extreme readings from the test support.
	std::vector<InverterReading> readings = {
		sampleReading(), longestReading(), highestReading(),
		withId(InverterReading{}, ""),
		withId(sampleReading(), "trailing  "),
		withId(sampleReading(), "a\"b\\c'd,e=f g"),
	};
	/* every byte value but zero, 16 to an id, the longest lines */
	for (int first = 1; first < 256; first += 16) {
		// Up to 16 consecutive byte values from first on; the last group runs from 241 to 255, so
		// it has 15 bytes. Zero is left out because the id is compared as a C string.
		std::string id;
		for (int b = first; b < first + 16 && b < 256; b++)
			id += (char)b;
		readings.push_back(withId(longestReading(), id));
	}
	size_t longest = 0;
	for (const auto &r : readings) {
		// Arrival 0, the sample time and a ten-digit time must all round trip.
		for (long long arrival : { 0LL, ARRIVAL, 9999999999LL }) {
			std::string line = spoolLine(r, arrival);
			ASSERT_EQ(line.back(), '\n');
			longest = std::max(longest, line.size());
			for (const char *state : { SPOOL_TODO, SPOOL_DONE }) {
				// Drops the line end, which the parser never gets, and puts each state word over
				// the first four characters.
				std::string l = line.substr(0, line.size() - 1);
				l.replace(0, 4, state);
				InverterReading got;
				long long when;
				// -1 is neither answer, so the parser must set done in both states.
				int done = -1;
				const char *why = "";
				ASSERT_EQ(parseSpoolLine(l.data(), l.size(), &got,
				    &when, &done, &why), 0) << why << ": " << l;
				EXPECT_TRUE(sameReading(got, r)) << l;
				EXPECT_EQ(when, arrival);
				EXPECT_EQ(done, state == SPOOL_DONE);
			}
		}
	}
	// 442 is the longest line among these readings; staying below SPOOL_LINE_SIZE leaves room for
	// the terminator.
	EXPECT_EQ(longest, 442u);
	EXPECT_LT(longest, SPOOL_LINE_SIZE);
}

/* A line cut anywhere (a torn write) or with any one byte changed is
 * refused: never read as another reading. */
TEST(SpoolLine, TornOrAlteredLinesAreRefused)
{
	std::string line(SAMPLE_LINE, strlen(SAMPLE_LINE) - 1);

	ASSERT_EQ(refusal(line), "");
	// Every proper prefix, the empty one included, must be refused.
	for (size_t len = 0; len < line.size(); len++)
		EXPECT_NE(refusal(line.substr(0, len)), "") << len;
	for (size_t i = 0; i < line.size(); i++) {
		// Flips low and high single bits, and all eight bits, at every position; setting a byte to
		// zero is checked next.
		for (unsigned char change : { 0x01, 0x04, 0x20, 0x80, 0xFF }) {
			std::string altered = line;
			altered[i] = (char)(altered[i] ^ change);
			EXPECT_NE(refusal(altered), "") << i << " ^ " << (int)change;
		}
		std::string zeroed = line;
		zeroed[i] = '\0';
		EXPECT_NE(refusal(zeroed), "") << i;
	}
	// Each reason in turn. Cut at 200 bytes, the check sum is gone. One digit changed keeps the
	// old check sum, which no longer matches. Six zero bytes do not start like a spool line. A
	// byte after the check sum means it no longer ends the line.
	EXPECT_EQ(refusal(line.substr(0, 200)), "no check sum at its end");
	EXPECT_EQ(refusal(replaced(line, "ac1_p=901", "ac1_p=902")),
	    "check sum does not match");
	EXPECT_EQ(refusal("\0\0\0\0\0\0"), "not a spool line");
	EXPECT_EQ(refusal(line + "x"), "no check sum at its end");
}

/* With a matching check sum only the service's own form is taken: one
 * text per reading, every value in its column's range and scale. */
TEST(SpoolLine, HandMadeLinesAreTakenOnlyInTheServicesOwnForm)
{
	std::string body = sampleBody();
	// The unedited body with a recomputed check sum is taken, so each refusal below comes from its
	// edit alone.
	ASSERT_EQ(refusal(withBody(body)), "");

	// Each edit is a plausible text the writer never produces: leading zeros or a plus sign, too
	// many or too few decimals, values outside a column's range, a value repeated or left out,
	// columns swapped, extra spaces, escapes for bytes written literally or in lower case, a raw
	// tab, a 17-character id, or an id missing its quotes.
	const struct {
		const char *from, *to;
	} edits[] = {
		{ "temperature=23.5", "temperature=23.50" },
		{ "temperature=23.5", "temperature=023.5" },
		{ "temperature=23.5", "temperature=+23.5" },
		{ "temperature=23.5", "temperature=23" },
		{ "temperature=23.5", "temperature=.5" },
		{ "temperature=23.5", "temperature=3276.8" },
		{ "ac1_p=901", "ac1_p=32768" },
		{ "ac1_p=901", "ac1_p=-32769" },
		{ "ac1_p=901", "ac1_p=901.0" },
		{ "ac2_p=-5", "ac2_p=-05" },
		{ "ac2_p=-5", "ac2_p=--5" },
		{ "p_today=7.34", "p_today=-0.01" },
		{ "p_today=7.34", "p_today=655.36" },
		{ "h_total=7890", "h_total=2147483648" },
		{ "h_total=7890", "h_total=7890 h_total=7890" },
		{ "h_total=7890 ", "" },
		{ "pv1_u=310.1 pv1_i=5.1", "pv1_i=5.1 pv1_u=310.1" },
		{ "pv1_u=310.1", "pv1_u=310.1 " },
		{ "pv1_u=310.1", "pv1_u =310.1" },
		{ "arrival=1772600767", "arrival=01772600767" },
		{ "arrival=1772600767", "arrival=17726007670" },
		{ "arrival=1772600767", "arrival=-1" },
		{ "arrival=1772600767 ", "" },
		{ "\"INV-0001\"", "\"INV\\x2D0001\"" },
		{ "\"INV-0001\"", "\"INV\\x0a0001\"" },
		{ "\"INV-0001\"", "\"INV\t0001\"" },
		{ "\"INV-0001\"", "\"INV\\x000001\"" },
		{ "\"INV-0001\"", "\"INV\\x2\"" },
		{ "\"INV-0001\"", "\"ABCDEFGHIJKLMNOPQ\"" },
		{ "\"INV-0001\"", "INV-0001" },
		{ "\"INV-0001\"", "\"INV-0001" },
	};
	for (const auto &e : edits)
		EXPECT_EQ(refusal(withBody(replaced(body, e.from, e.to))),
		    "not in the form the service writes") << e.to;
	/* the check sum is written in lower case only */
	std::string upper = SAMPLE_LINE;
	// The same check sum value in upper case, on the line without its newline.
	upper = replaced(upper.substr(0, upper.size() - 1), "6e841ce2", "6E841CE2");
	EXPECT_EQ(refusal(upper), "not in the form the service writes");
}

/* A reading the database writer took carries its key after the values;
 * a line without one reads back as key 0, as before. */
TEST(SpoolLine, KeyOfAWriterReadingReadsBack)
{
	const uint64_t key = 0x00c0ffee12345678ULL;
	char buf[SPOOL_LINE_SIZE];
	// The sample line minus its last 16 characters, " crc32=6e841ce2\n". The key follows the
	// values as 16 lower-case hex digits, and the check sum differs because it covers the key too.
	std::string want = std::string(SAMPLE_LINE).substr(0,
	    strlen(SAMPLE_LINE) - 16) + " key=00c0ffee12345678 crc32=e4264db7\n";
	InverterReading sample = sampleReading(), longest = longestReading();

	ASSERT_GT(formatSpoolLine(buf, sizeof buf, &sample, ARRIVAL, key), 0);
	EXPECT_EQ(std::string(buf), want);

	// Keys of zero, the sample key and all ones round trip on the longest reading. got starts at
	// 42, so the parser must actually write 0 back.
	for (uint64_t k : { (uint64_t)0, key, ~(uint64_t)0 }) {
		InverterReading r;
		long long arrival;
		int done;
		const char *why = nullptr;
		uint64_t got = 42;
		int n = formatSpoolLine(buf, sizeof buf, &longest, ARRIVAL, k);
		ASSERT_GT(n, 0);
		// n - 1 leaves out the newline.
		ASSERT_EQ(parseSpoolLine(buf, (size_t)n - 1, &r, &arrival, &done,
		    &why, &got), 0) << why;
		EXPECT_EQ(got, k);
		EXPECT_TRUE(sameReading(r, longest));
	}

	std::string body = sampleBody() + " key=00c0ffee12345678";
	ASSERT_EQ(refusal(withBody(body)), "");
	// Refused forms: a written key of zero (key 0 is taken only from a line without key=), upper
	// case, 15 or 17 digits, no digits, a non-hex digit, and a second key.
	for (const char *to : { "key=0000000000000000", "key=00C0FFEE12345678",
	    "key=0c0ffee12345678", "key=000c0ffee12345678", "key=",
	    "key=00c0ffee1234567x", "key=00c0ffee12345678 key=1" })
		EXPECT_EQ(refusal(withBody(replaced(body,
		    "key=00c0ffee12345678", to))),
		    "not in the form the service writes") << to;
}

} // namespace
