/*
 * Tests the sender's command-line parsing and the exact decimal parser beneath it. parse() puts a
 * program name in front of the given arguments and runs parseSenderArguments. It records the
 * return value, the error text and the filled options. The tests check four things: parseScaled
 * turns decimal text into raw integer units with no rounding, each value option changes only its
 * own reading field, --id, --host, --port and --hex are handled, and every bad input is refused
 * with one exact message.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "message/build.h"
#include "message/decode.h"
#include "message/message_format.h"
#include "message/scaled_value.h"
#include "sender/sender_options.h"

namespace {

// Raw limits of a signed 16-bit field, used as the allowed range for short-valued cases; "3276.7"
// at one decimal scales to 32767, the top of this range.
constexpr long S16_MIN = -32768, S16_MAX = 32767;

// One parser run: its return value (0 taken, -1 refused in these tests), the error text it wrote
// and the options it filled.
struct Parsed {
	int rv;
	std::string error;
	SenderOptions o;
};

Parsed
parse(std::vector<std::string> args)
{
	Parsed p{};
	// Starts empty, so a run that writes no message leaves p.error as an empty string.
	char error[256] = "";
	std::vector<char *> argv;
	// argv[0] is a program name, as on a real command line, so options start at index 1.
	std::string self = "voduvuzazozovartcp-send";

	// data() gives writable pointers into strings that outlive the call: self lives until return,
	// and args is a by-value copy.
	argv.push_back(self.data());
	for (auto &a : args)
		argv.push_back(a.data());
	// The count includes the program name: parse({"--temp", "1"}) passes argc 3.
	p.rv = parseSenderArguments((int)argv.size(), argv.data(), &p.o, error,
	    sizeof error);
	p.error = error;
	return p;
}

TEST(SenderValues, DecimalTextToRawUnitsExactly)
{
	// Each case gives the text, the digits after the point, the allowed raw range, the expected
	// result and, on success, the raw value and its formatted form. Raw is the text times ten to
	// the decimals: "23.50" at 1 decimal gives 235, shown back as "23.5".
	const struct {
		const char *text;
		int decimals;
		long min, max;
		ScaledError error;
		long raw;
		const char *shown;	/* formatScaledExact of raw */
	} cases[] = {
		{ "23.5", 1, S16_MIN, S16_MAX, SCALED_OK, 235, "23.5" },
		{ "23.50", 1, S16_MIN, S16_MAX, SCALED_OK, 235, "23.5" },
		{ "-0.5", 1, S16_MIN, S16_MAX, SCALED_OK, -5, "-0.5" },
		{ "+7", 2, S16_MIN, S16_MAX, SCALED_OK, 700, "7.00" },
		{ ".25", 2, S16_MIN, S16_MAX, SCALED_OK, 25, "0.25" },
		{ "5.", 1, S16_MIN, S16_MAX, SCALED_OK, 50, "5.0" },
		{ "0049.99", 2, S16_MIN, S16_MAX, SCALED_OK, 4999, "49.99" },
		/* the ends of each raw type */
		{ "3276.7", 1, S16_MIN, S16_MAX, SCALED_OK, 32767, "3276.7" },
		{ "-3276.8", 1, S16_MIN, S16_MAX, SCALED_OK, -32768, "-3276.8" },
		{ "3276.8", 1, S16_MIN, S16_MAX, SCALED_OUT_OF_RANGE, 0, "" },
		{ "655.35", 2, 0, 65535, SCALED_OK, 65535, "655.35" },
		{ "-0.01", 2, 0, 65535, SCALED_OUT_OF_RANGE, 0, "" },
		{ "-214748364.8", 1, INT_MIN, INT_MAX, SCALED_OK, INT_MIN, "-214748364.8" },
		{ "214748364.8", 1, INT_MIN, INT_MAX, SCALED_OUT_OF_RANGE, 0, "" },
		{ "99999999999999999999999", 0, INT_MIN, INT_MAX, SCALED_OUT_OF_RANGE, 0, "" },
		/* finer than the step: refused, never rounded */
		{ "23.45", 1, S16_MIN, S16_MAX, SCALED_TOO_MANY_DECIMALS, 0, "" },
		{ "1.5", 0, S16_MIN, S16_MAX, SCALED_TOO_MANY_DECIMALS, 0, "" },
		{ "0.001", 2, S16_MIN, S16_MAX, SCALED_TOO_MANY_DECIMALS, 0, "" },
		/* not plain decimal numbers */
		{ "", 1, S16_MIN, S16_MAX, SCALED_NOT_A_NUMBER, 0, "" },
		{ "-", 1, S16_MIN, S16_MAX, SCALED_NOT_A_NUMBER, 0, "" },
		{ ".", 1, S16_MIN, S16_MAX, SCALED_NOT_A_NUMBER, 0, "" },
		{ "abc", 1, S16_MIN, S16_MAX, SCALED_NOT_A_NUMBER, 0, "" },
		{ "1e3", 1, S16_MIN, S16_MAX, SCALED_NOT_A_NUMBER, 0, "" },
		{ "1,5", 1, S16_MIN, S16_MAX, SCALED_NOT_A_NUMBER, 0, "" },
		{ " 1", 1, S16_MIN, S16_MAX, SCALED_NOT_A_NUMBER, 0, "" },
		{ "1 ", 1, S16_MIN, S16_MAX, SCALED_NOT_A_NUMBER, 0, "" },
		{ "--1", 1, S16_MIN, S16_MAX, SCALED_NOT_A_NUMBER, 0, "" },
		{ "0x10", 0, S16_MIN, S16_MAX, SCALED_NOT_A_NUMBER, 0, "" },
	};
	for (const auto &c : cases) {
		// A sentinel that no case expects, so any write to raw by a refused parse shows up.
		long raw = 12345;
		ScaledError e = parseScaled(c.text, c.decimals, c.min, c.max, &raw);
		EXPECT_EQ(e, c.error) << '"' << c.text << '"';
		// If either side is a failure, only the unchanged check runs, so a parse that wrongly
		// succeeds fails both expectations.
		if (e != SCALED_OK || c.error != SCALED_OK) {
			EXPECT_EQ(raw, 12345) << c.text << ": changed on failure";
			continue;
		}
		EXPECT_EQ(raw, c.raw) << c.text;
		char shown[32];
		// Formatting always shows exactly c.decimals digits: raw 700 at 2 decimals prints as
		// "7.00".
		formatScaledExact(shown, sizeof shown, raw, c.decimals);
		EXPECT_STREQ(shown, c.shown) << c.text;
	}
}

/* Each option must set its own field and no other one, and the bytes to
 * send must be the builder's message for the resulting reading. */
TEST(SenderOptions, EveryOptionSetsItsOwnField)
{
	// No arguments gives the defaults that every later case is compared against.
	Parsed base = parse({});
	ASSERT_EQ(base.rv, 0) << base.error;
	EXPECT_STREQ(base.o.host, "127.0.0.1");
	EXPECT_EQ(base.o.port, 8989);
	EXPECT_STREQ(base.o.reading.p_id, "CHECK-0001");

	const struct {
		std::vector<std::string> args;
		// Pointers to the member the option sets; exactly one is non-null per case: s for short
		// fields, l for long ones.
		short InverterReading::*s;
		long InverterReading::*l;
		long raw;
	} cases[] = {
		{ { "--temp", "-12.5" }, &InverterReading::p_temp, nullptr, -125 },
		{ { "--temp=23.5" }, &InverterReading::p_temp, nullptr, 235 },
		{ { "--etoday", "7.34" }, nullptr, &InverterReading::p_etoday, 734 },
		{ { "--etotal", "12345.6" }, nullptr, &InverterReading::p_etotal, 123456 },
		{ { "--htotal", "7890" }, nullptr, &InverterReading::p_htotal, 7890 },
		{ { "--pv1-u", "310.1" }, &InverterReading::p_vpv1, nullptr, 3101 },
		{ { "--pv2-u", "310.2" }, &InverterReading::p_vpv2, nullptr, 3102 },
		{ { "--pv3-u", "310.3" }, &InverterReading::p_vpv3, nullptr, 3103 },
		{ { "--pv1-i", "5.1" }, &InverterReading::p_ipv1, nullptr, 51 },
		{ { "--pv2-i", "5.2" }, &InverterReading::p_ipv2, nullptr, 52 },
		{ { "--pv3-i", "5.3" }, &InverterReading::p_ipv3, nullptr, 53 },
		{ { "--ac1-u", "230.1" }, &InverterReading::p_vac1, nullptr, 2301 },
		{ { "--ac2-u", "230.2" }, &InverterReading::p_vac2, nullptr, 2302 },
		{ { "--ac3-u", "230.3" }, &InverterReading::p_vac3, nullptr, 2303 },
		{ { "--ac1-i", "4.1" }, &InverterReading::p_iac1, nullptr, 41 },
		{ { "--ac2-i", "4.2" }, &InverterReading::p_iac2, nullptr, 42 },
		{ { "--ac3-i", "4.3" }, &InverterReading::p_iac3, nullptr, 43 },
		{ { "--ac1-f", "50.01" }, &InverterReading::p_fac1, nullptr, 5001 },
		{ { "--ac2-f", "50.02" }, &InverterReading::p_fac2, nullptr, 5002 },
		{ { "--ac3-f", "49.99" }, &InverterReading::p_fac3, nullptr, 4999 },
		{ { "--ac1-p", "901" }, &InverterReading::p_pac1, nullptr, 901 },
		{ { "--ac2-p", "-5" }, &InverterReading::p_pac2, nullptr, -5 },
		{ { "--ac3-p", "903" }, &InverterReading::p_pac3, nullptr, 903 },
	};
	for (const auto &c : cases) {
		Parsed p = parse(c.args);
		ASSERT_EQ(p.rv, 0) << c.args[0] << ": " << p.error;
		// Starts from the defaults and changes only the expected field, so any other field the
		// option touched fails the whole-struct comparison.
		InverterReading want = base.o.reading;
		if (c.s != nullptr)
			want.*c.s = (short)c.raw;
		else
			want.*c.l = c.raw;
		EXPECT_EQ(memcmp(&p.o.reading, &want, sizeof want), 0) << c.args[0];

		// The message built from the expected reading must be exactly MESSAGE_MIN_LENGTH bytes and
		// equal the bytes the parser prepared. from_hex stays 0 because no --hex was given.
		unsigned char built[MESSAGE_MIN_LENGTH];
		ASSERT_EQ(buildMessage(&want, built, sizeof built), MESSAGE_MIN_LENGTH);
		ASSERT_EQ(p.o.length, MESSAGE_MIN_LENGTH);
		EXPECT_EQ(memcmp(p.o.bytes, built, sizeof built), 0) << c.args[0];
		EXPECT_EQ(p.o.from_hex, 0);
	}
}

TEST(SenderOptions, IdHostAndPort)
{
	// Sixteen characters is the longest id taken; seventeen is refused among the bad inputs.
	Parsed p = parse({ "--id", "ABCDEFGHIJKLMNOP", "--host=::1", "--port",
	    "65535" });
	ASSERT_EQ(p.rv, 0) << p.error;
	EXPECT_STREQ(p.o.reading.p_id, "ABCDEFGHIJKLMNOP");
	// The id must also sit at OFF_ID in the bytes to send, compared over ID_LENGTH bytes rather
	// than as a C string.
	EXPECT_EQ(memcmp(p.o.bytes + OFF_ID, "ABCDEFGHIJKLMNOP", ID_LENGTH), 0);
	EXPECT_STREQ(p.o.host, "::1");
	EXPECT_EQ(p.o.port, 65535);

	/* "=" inside a value belongs to the value */
	p = parse({ "--id=A=B" });
	ASSERT_EQ(p.rv, 0) << p.error;
	EXPECT_STREQ(p.o.reading.p_id, "A=B");
}

TEST(SenderOptions, HexBytesAreTakenAsGiven)
{
	// Spaces, tabs and newlines separate bytes, but digits may also run on: "41b0" gives two
	// bytes, and both letter cases are read.
	Parsed p = parse({ "--hex", "68 81\t41b0\n00FF" });
	ASSERT_EQ(p.rv, 0) << p.error;
	EXPECT_EQ(p.o.from_hex, 1);
	ASSERT_EQ(p.o.length, 6);
	EXPECT_EQ(memcmp(p.o.bytes, "\x68\x81\x41\xB0\x00\xFF", 6), 0);

	// SEND_MAX_BYTES pairs of hex digits is exactly the limit and is taken; one more pair is
	// refused with the message below.
	std::string most;
	for (int i = 0; i < SEND_MAX_BYTES; i++)
		most += "AB";
	p = parse({ "--hex", most });
	EXPECT_EQ(p.rv, 0) << p.error;
	EXPECT_EQ(p.o.length, SEND_MAX_BYTES);
	p = parse({ "--hex", most + "AB" });
	EXPECT_EQ(p.rv, -1);
	EXPECT_EQ(p.error, "--hex: more than 65536 bytes");
}

TEST(SenderOptions, BadInputGivesAClearReason)
{
	// Ports take plain digits only, so "+89" and " 89" fail like "89x". Hex positions count from
	// 1, and digits are read two at a time: in "6 8" the pair at position 1 is "6 ", and in "68 8"
	// the lone "8" starts at position 4.
	const struct {
		std::vector<std::string> args;
		const char *error;
	} cases[] = {
		{ { "--temp", "abc" }, "--temp: \"abc\" is not a number" },
		{ { "--temp", "23.45" }, "--temp: 23.45 is finer than the field's step of 0.1" },
		{ { "--ac1-f", "50.001" }, "--ac1-f: 50.001 is finer than the field's step of 0.01" },
		{ { "--htotal", "1.5" }, "--htotal: 1.5 is finer than the field's step of 1" },
		{ { "--etoday", "-1" }, "--etoday: -1 is outside 0.00 to 655.35" },
		{ { "--ac1-p", "32768" }, "--ac1-p: 32768 is outside -32768 to 32767" },
		{ { "--etotal", "214748364.8" },
		  "--etotal: 214748364.8 is outside -214748364.8 to 214748364.7" },
		{ { "--id", "ABCDEFGHIJKLMNOPQ" },
		  "--id: \"ABCDEFGHIJKLMNOPQ\" is longer than 16 characters" },
		{ { "--temp" }, "--temp needs a value" },
		{ { "--tmp", "1" }, "unknown option \"--tmp\"" },
		{ { "--temp-x=1" }, "unknown option \"--temp-x\"" },
		{ { "temp" }, "unexpected argument \"temp\"" },
		{ { "--port", "0" }, "--port: \"0\" is not a port from 1 to 65535" },
		{ { "--port", "65536" }, "--port: \"65536\" is not a port from 1 to 65535" },
		{ { "--port", "89x" }, "--port: \"89x\" is not a port from 1 to 65535" },
		{ { "--port", "+89" }, "--port: \"+89\" is not a port from 1 to 65535" },
		{ { "--port", " 89" }, "--port: \" 89\" is not a port from 1 to 65535" },
		{ { "--host=" }, "--host: needs a name or address of at most 255 characters" },
		{ { "--hex", "68 8" }, "--hex: \"8\" at position 4 is not a byte in hex" },
		{ { "--hex", "68 81 zz" }, "--hex: \"zz\" at position 7 is not a byte in hex" },
		{ { "--hex", "6 8" }, "--hex: \"6 \" at position 1 is not a byte in hex" },
		{ { "--hex", "  " }, "--hex: no bytes given" },
		{ { "--temp", "1", "--hex", "68" },
		  "--hex gives the whole message; it cannot be combined with --temp" },
		{ { "--hex", "68", "--id", "X" },
		  "--hex gives the whole message; it cannot be combined with --id" },
	};
	// Every case must return -1 with exactly this text, so any change of wording fails here.
	for (const auto &c : cases) {
		Parsed p = parse(c.args);
		EXPECT_EQ(p.rv, -1) << c.args[0];
		EXPECT_EQ(p.error, c.error);
	}
}

} // namespace
