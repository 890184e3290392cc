/*
 * A received block on its way to the three texts made of it: the hex dump
 * and the labelled report on the console, the record line, and the INSERT
 * statement with the id escaped as the database output escapes it.
 *
 * The database output escapes with mysql_real_escape_string on a latin1
 * connection, which needs a live server. mysql_escape_string runs the same
 * library code with the library's default character set; for the single-
 * byte latin1, and for every character set whose multi-byte sequences hold
 * no ASCII byte, both put a backslash before NUL, LF, CR, ^Z, backslash
 * and both quotes and copy every other byte. Checked for all 256 byte
 * values against a latin1 connection when this target was written. What
 * the connection adds beyond that (doubling quotes for a server in
 * NO_BACKSLASH_ESCAPES mode) needs a server and is left to the tests.
 */
#include <mysql.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "message/build.h"
#include "message/console_text.h"
#include "message/decode.h"
#include "message/hex_dump.h"
#include "message/message_format.h"
#include "message/record_line.h"
#include "message/report.h"
#include "outputs/statement.h"

namespace {

const char STAMP[] = "2026-03-04 05:06:07";

struct tm
arrival(void)
{
	struct tm tm{};
	tm.tm_year = 2026 - 1900;
	tm.tm_mon = 2;
	tm.tm_mday = 4;
	tm.tm_hour = 5;
	tm.tm_min = 6;
	tm.tm_sec = 7;
	return tm;
}

/* The id is the bytes at its offset up to the first zero byte, or all 16;
 * every interpreted field survives building the message again. */
void
checkDecoded(const uint8_t *data, size_t size, const InverterReading &r)
{
	size_t idlen = strnlen(r.p_id, sizeof r.p_id);

	FUZZ_CHECK(idlen <= (size_t)ID_LENGTH);
	FUZZ_CHECK(memcmp(r.p_id, data + OFF_ID, idlen) == 0);
	FUZZ_CHECK(idlen == (size_t)ID_LENGTH || data[OFF_ID + idlen] == 0);

	unsigned char again[MESSAGE_MIN_LENGTH];
	FUZZ_CHECK(buildMessage(&r, again, sizeof again) == MESSAGE_MIN_LENGTH);
	/* the fields run from the end of the id to offset 78 */
	FUZZ_CHECK(memcmp(again + OFF_ID + ID_LENGTH, data + OFF_ID + ID_LENGTH,
	    79 - (OFF_ID + ID_LENGTH)) == 0);
	FUZZ_CHECK(memcmp(again, data, sizeof MESSAGE_HEADER) == 0 ||
	    !headerMatches(data, (int)size));
}

int
hexValue(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

/* Eight "XX " a line and one more line end: it reads back as the block. */
void
checkHexDump(const uint8_t *data, size_t size)
{
	std::string dump = printedText([&](FILE *f) {
		printHexDump(f, data, (int)size);
	});
	size_t pos = 0;

	FUZZ_CHECK(dump.size() == 3 * size + size / 8 + 1);
	for (size_t i = 0; i < size; i++) {
		int hi = hexValue(dump[pos]), lo = hexValue(dump[pos + 1]);
		FUZZ_CHECK(hi >= 0 && lo >= 0 && dump[pos + 2] == ' ');
		FUZZ_CHECK((uint8_t)(hi * 16 + lo) == data[i]);
		pos += 3;
		if ((i + 1) % 8 == 0)
			FUZZ_CHECK(dump[pos++] == '\n');
	}
	FUZZ_CHECK(pos + 1 == dump.size() && dump[pos] == '\n');
}

/* Splits a line as a CSV reader does: a field that starts with a double
 * quote runs to the closing one, "" standing for one quote; an unquoted
 * field holds no quote and no line end. False when the line is malformed
 * or anything follows its one line end. */
bool
splitCsvLine(const std::string &line, std::vector<std::string> *fields)
{
	size_t i = 0, n = line.size();

	for (;;) {
		std::string f;
		if (i < n && line[i] == '"') {
			for (i++;; i++) {
				if (i >= n)
					return false;
				if (line[i] == '"') {
					if (i + 1 < n && line[i + 1] == '"') {
						f += '"';
						i++;
						continue;
					}
					i++;
					break;
				}
				f += line[i];
			}
		} else {
			while (i < n && strchr(",\"\r\n", line[i]) == nullptr)
				f += line[i++];
		}
		fields->push_back(f);
		if (i >= n)
			return false;
		if (line[i] == ',') {
			i++;
			continue;
		}
		return line[i] == '\n' && i + 1 == n;
	}
}

/* A number as the record line writes it: scaled values with six decimals,
 * raw ones as integers. */
bool
isNumber(const std::string &f, bool scaled)
{
	size_t i = (!f.empty() && f[0] == '-') ? 1 : 0;
	size_t digits = 0;

	while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
		i++;
		digits++;
	}
	if (digits == 0)
		return false;
	if (!scaled)
		return i == f.size();
	if (i + 7 != f.size() || f[i] != '.')
		return false;
	for (i++; i < f.size(); i++)
		if (f[i] < '0' || f[i] > '9')
			return false;
	return true;
}

std::string
checkRecordLine(const InverterReading &r, const struct tm &tm)
{
	char buf[RECORD_LINE_SIZE];
	int n = formatRecordLine(buf, sizeof buf, &r, &tm);
	std::vector<std::string> fields;

	FUZZ_CHECK(n > 0 && (size_t)n < sizeof buf);	/* never cut */
	FUZZ_CHECK(strlen(buf) == (size_t)n);
	std::string line(buf, n);
	FUZZ_CHECK(splitCsvLine(line, &fields));
	FUZZ_CHECK(fields.size() == 24);
	FUZZ_CHECK(fields[0] == STAMP);
	FUZZ_CHECK(fields[1] == r.p_id);
	for (size_t i = 2; i < 24; i++) {
		/* hours total and the three powers are integers */
		bool scaled = i != 5 && i != 15 && i != 19 && i != 23;
		FUZZ_CHECK(isNumber(fields[i], scaled));
	}
	/* an id that needs no quoting leaves the plain 24-field line, at most
	 * 303 characters and the line end; quoting adds at most 18 */
	if (strpbrk(r.p_id, ",\"\r\n") == nullptr) {
		FUZZ_CHECK(n <= 304);
		FUZZ_CHECK(std::count(line.begin(), line.end(), ',') == 23);
		FUZZ_CHECK(std::count(line.begin(), line.end(), '\n') == 1);
		FUZZ_CHECK(line.find('"') == std::string::npos);
	} else {
		FUZZ_CHECK(n <= 304 + 18);
	}
	return line;
}

/* The console's report: the id in its console form, and nothing but
 * printable characters and the report's own 25 line ends, so that no id can
 * forge a line or reach the terminal raw. */
void
checkReport(const InverterReading &r, const struct tm &tm)
{
	std::string report = printedText([&](FILE *f) {
		printReport(f, &r, &tm);
	});
	char id[CONSOLE_ID_SIZE];
	char buf[RECORD_LINE_SIZE];

	escapeForConsole(id, sizeof id, r.p_id);
	int n = formatRecordLineWithId(buf, sizeof buf, &r, id, &tm);
	FUZZ_CHECK(n > 0 && (size_t)n < sizeof buf);	/* never cut */
	std::string line(buf, n);
	std::string head = std::string("Time    : ") + STAMP + " \nSerial  : " +
	    id + "     \nTemp    : ";

	FUZZ_CHECK(report.rfind(head, 0) == 0);
	FUZZ_CHECK(report.size() > line.size() &&
	    report.compare(report.size() - line.size(), line.size(), line) == 0);
	for (unsigned char c : report)
		FUZZ_CHECK(c == '\n' || (c >= 0x20 && c <= 0x7E));
	FUZZ_CHECK(std::count(report.begin(), report.end(), '\n') == 25);
}

/* Reads a quoted string literal as the database server does. Returns the
 * position after its closing quote, or npos when it never closes. */
size_t
readSqlLiteral(const std::string &s, size_t i, std::string *value)
{
	for (; i < s.size(); i++) {
		char c = s[i];
		if (c == '\\' && i + 1 < s.size()) {
			switch (c = s[++i]) {
			case '0': c = '\0'; break;
			case 'n': c = '\n'; break;
			case 'r': c = '\r'; break;
			case 't': c = '\t'; break;
			case 'b': c = '\b'; break;
			case 'Z': c = '\032'; break;
			}
		} else if (c == '\'') {
			if (i + 1 < s.size() && s[i + 1] == '\'')
				i++;
			else
				return i + 1;
		}
		*value += c;
	}
	return std::string::npos;
}

void
checkStatement(const InverterReading &r)
{
	size_t idlen = strlen(r.p_id);
	char escaped_id[2 * ID_LENGTH + 1];	/* as the database output has it */
	char stmt[STATEMENT_SIZE];

	unsigned long elen = mysql_escape_string(escaped_id, r.p_id, idlen);
	FUZZ_CHECK(elen <= 2 * idlen && strlen(escaped_id) == elen);

	int n = formatStatement(stmt, sizeof stmt, &r, escaped_id, MOMENT_NOW);
	FUZZ_CHECK(n > 0 && (size_t)n < sizeof stmt);	/* never cut */
	FUZZ_CHECK(strlen(stmt) == (size_t)n);
	/* every value at its longest: 540 characters with a 16-character id
	 * that needs no escaping */
	FUZZ_CHECK((size_t)n - elen <= 540 - ID_LENGTH);

	/* the id cannot end its literal: the server reads back exactly the id,
	 * and then the 23 plain values follow */
	std::string s(stmt, n);
	const std::string values = "`)  VALUES ('";
	size_t start = s.find(values);
	FUZZ_CHECK(start != std::string::npos &&
	    s.find('\'') == start + values.size() - 1);
	std::string id;
	size_t end = readSqlLiteral(s, start + values.size(), &id);
	FUZZ_CHECK(end != std::string::npos);
	FUZZ_CHECK(id == r.p_id);
	std::string rest = s.substr(end);
	FUZZ_CHECK(rest.rfind(",NOW(),", 0) == 0);
	FUZZ_CHECK(rest.size() >= 2 && rest.compare(rest.size() - 2, 2, ");") == 0);
	FUZZ_CHECK(std::count(rest.begin(), rest.end(), ',') == 23);
	FUZZ_CHECK(rest.find_first_of("'\"\\`;") == rest.size() - 1);
}

} // namespace

extern "C" int
LLVMFuzzerInitialize(int *, char ***)
{
	/* the escaping call needs the library's character sets loaded */
	if (mysql_library_init(0, nullptr, nullptr) != 0) {
		fprintf(stderr, "mysql_library_init failed\n");
		abort();
	}
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	/* a worker reads at most this much */
	if (size > (size_t)MESSAGE_MAX_LENGTH)
		return 0;

	checkHexDump(data, size);
	int match = headerMatches(data, (int)size);
	FUZZ_CHECK(match == 0 || match == 1);

	/* the one length check is the worker's: blocks shorter than a
	 * message are refused before decoding, as decodeMessage requires */
	if (size < (size_t)MESSAGE_MIN_LENGTH)
		return 0;
	InverterReading r = decodeMessage(data);
	checkDecoded(data, size, r);

	struct tm tm = arrival();
	checkRecordLine(r, tm);
	checkReport(r, tm);
	checkStatement(r);
	return 0;
}
