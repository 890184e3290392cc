/*
 * Supplies fixed readings and the texts the service should produce for them. sampleReading and the
 * two extremes give known field values, and withId swaps only the id. The remaining functions call
 * the message library's own build, record-line, hex-dump and report code, so tests compare output
 * with what that code prints. Timestamps arrive as text and are parsed back into a struct tm
 * before formatting.
 */
#include "support/messages.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "message/build.h"
#include "message/hex_dump.h"
#include "message/record_line.h"
#include "message/report.h"
#include "support/printed_text.h"

InverterReading
sampleReading(void)
{
	InverterReading r{};

	strcpy(r.p_id, "INV-0001");
	r.p_temp = 235;
	r.p_vpv1 = 3101; r.p_vpv2 = 3102; r.p_vpv3 = 3103;
	r.p_ipv1 = 51; r.p_ipv2 = 52; r.p_ipv3 = 53;
	r.p_vac1 = 2301; r.p_vac2 = 2302; r.p_vac3 = 2303;
	r.p_iac1 = 41; r.p_iac2 = 42; r.p_iac3 = 43;
	r.p_fac1 = 5001; r.p_fac2 = 5002; r.p_fac3 = 4999;
	r.p_pac1 = 901; r.p_pac2 = -5; r.p_pac3 = 903;
	r.p_etoday = 734;
	r.p_etotal = 123456;
	r.p_htotal = 7890;
	return r;
}

InverterReading
withId(InverterReading r, const std::string &id)
{
	memset(r.p_id, 0, sizeof r.p_id);
	// The id is zeroed first and at most sizeof p_id - 1 bytes are copied, so it always ends in a
	// NUL; a longer id is cut.
	memcpy(r.p_id, id.data(), std::min(id.size(), sizeof r.p_id - 1));
	return r;
}

InverterReading
readingWithId(const std::string &id)
{
	return withId(sampleReading(), id);
}

/* A reading with every 16-bit field at s, E-Today at its largest and the
 * totals at total. */
static InverterReading
extremes(const char *id, short s, long total)
{
	InverterReading r{};

	strcpy(r.p_id, id);
	// Every 16-bit field gets the same value; E-Today is set on its own below, because it is
	// unsigned.
	for (short *f : { &r.p_temp, &r.p_vpv1, &r.p_vpv2, &r.p_vpv3, &r.p_ipv1,
	    &r.p_ipv2, &r.p_ipv3, &r.p_vac1, &r.p_vac2, &r.p_vac3, &r.p_iac1,
	    &r.p_iac2, &r.p_iac3, &r.p_fac1, &r.p_fac2, &r.p_fac3, &r.p_pac1,
	    &r.p_pac2, &r.p_pac3 })
		*f = s;
	r.p_etoday = 65535;
	r.p_etotal = total;
	r.p_htotal = total;
	return r;
}

InverterReading
longestReading(void)
{
	return extremes("LONGEST-READING!", SHRT_MIN, INT_MIN);
}

InverterReading
highestReading(void)
{
	return extremes("HIGHEST-READING!", SHRT_MAX, INT_MAX);
}

std::vector<unsigned char>
messageFor(const InverterReading &r, size_t length)
{
	// buildMessage always gets at least 143 bytes; resize then pads with zeros, or cuts the built
	// message when length is shorter.
	std::vector<unsigned char> m(length < 143 ? 143 : length, 0);

	buildMessage(&r, m.data(), m.size());
	m.resize(length);
	return m;
}

std::string
recordLineFor(const InverterReading &r, const std::string &stamp)
{
	struct tm tm{};
	char line[RECORD_LINE_SIZE];

	strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
	formatRecordLine(line, sizeof line, &r, &tm);
	return line;
}

std::string
hexDumpText(const std::vector<unsigned char> &bytes)
{
	return printedText([&](FILE *f) {
		printHexDump(f, bytes.data(), (int)bytes.size());
	});
}

std::string
reportText(const InverterReading &r, const std::string &stamp)
{
	struct tm tm{};

	strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
	return printedText([&](FILE *f) { printReport(f, &r, &tm); });
}

std::string
reportStamp(const std::string &console)
{
	static const std::string label = "Time    : ";
	size_t pos = console.find(label);

	// All 19 timestamp characters must follow the label; a shorter tail gives "" rather than part
	// of a stamp.
	if (pos == std::string::npos || pos + label.size() + 19 > console.size())
		return "";
	return console.substr(pos + label.size(), 19);
}

std::string
utcStamp(time_t t)
{
	char buf[TIMESTAMP_SIZE];
	struct tm tm;

	// gmtime_r keeps the stamp in UTC, whatever time zone the test process has.
	gmtime_r(&t, &tm);
	formatTimestamp(buf, sizeof buf, &tm);
	return buf;
}
