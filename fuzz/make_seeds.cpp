/*
 * Writes the fuzz targets' seed inputs, made by the tests' message builder:
 *   DIR/message/    blocks: valid messages, boundary lengths, odd ids,
 *                   extreme values, a wrong header, bytes past offset 78
 *   DIR/arguments/  command lines, elements separated by zero bytes
 *   DIR/spool/      spool lines: of odd ids and extreme values, in both
 *                   states, torn, with a changed byte
 *   DIR/proxy/      PROXY headers of both versions, before a message, cut
 *                   short, at the longest taken
 *   DIR/record/     CSV record lines: of odd ids (quoted, with line ends)
 *                   and extreme values, torn
 * Usage: make_seeds DIR
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "message/message_format.h"
#include "outputs/spool_line.h"
#include "support/messages.h"
#include "support/proxy_headers.h"

namespace {

// Root directory from the command line; writeSeed appends the kind subdirectory, which main
// creates before any seed is written.
std::string outdir;
// Counts failed seed files and spool lines that did not fit; every group still runs, and any
// failure makes main return 1.
int failures;

// Writes bytes as DIR/kind/name, replacing an existing file. An empty vector skips fwrite because
// fwrite with a zero size returns 0, which would count as a failure, so empty seeds such as
// length-0 are still written cleanly.
void
writeSeed(const std::string &kind, const std::string &name,
    const std::vector<unsigned char> &bytes)
{
	std::string path = outdir + "/" + kind + "/" + name;
	FILE *f = fopen(path.c_str(), "wb");

	if (f == nullptr) {
		perror(path.c_str());
		failures++;
		return;
	}
	if (!bytes.empty() && fwrite(bytes.data(), bytes.size(), 1, f) != 1) {
		perror(path.c_str());
		failures++;
	}
	// fclose is checked as well because a buffered write error may only surface when the stream is
	// flushed here.
	if (fclose(f) != 0) {
		perror(path.c_str());
		failures++;
	}
}

/* The id bytes go in as given: a zero byte inside, or all 16 without one. */
std::vector<unsigned char>
withId(const std::string &id, size_t length = MESSAGE_MIN_LENGTH)
{
	std::vector<unsigned char> m = messageFor(sampleReading(), length);

	// Clearing all 16 bytes first leaves zero bytes after a shorter id; an id longer than 16 bytes
	// is cut to 16.
	memset(&m[OFF_ID], 0, ID_LENGTH);
	memcpy(&m[OFF_ID], id.data(), std::min(id.size(), (size_t)ID_LENGTH));
	return m;
}

void
messageSeeds(void)
{
	// Each length gives its own seed named by it, from an empty block up to 511 bytes, e.g.
	// length-143.
	for (size_t len : { 0, 1, 142, 143, 144, 511 })
		writeSeed("message", "length-" + std::to_string(len),
		    messageFor(sampleReading(), len));

	std::vector<unsigned char> m = messageFor(sampleReading());
	// One changed byte in the header, so only the header check rejects an otherwise valid message.
	m[3] = 0xB1;
	writeSeed("message", "wrong-header", m);

	m = messageFor(sampleReading(), MESSAGE_MAX_LENGTH);
	// Fills offsets 79 to the end with a falling pattern so the bytes after the last field differ
	// from a plain message: i = 79 gives 0xB0, and the cast wraps larger i, e.g. i = 300 gives
	// 211.
	for (size_t i = 79; i < m.size(); i++)
		m[i] = (unsigned char)(0xFF - i);
	writeSeed("message", "bytes-after-fields", m);

	const struct {
		const char *name;
		std::string id;
	} ids[] = {
		{ "empty", "" },
		{ "zero-inside", std::string("ABCD\0FGHIJKLMNOP", 16) },
		{ "full-16", "0123456789ABCDEF" },
		{ "comma", "INV,0001" },
		{ "quote", "INV\"0001\"" },
		{ "all-quotes", std::string(16, '"') },
		{ "single-quote", "it's');--" },
		{ "all-single-quotes", std::string(16, '\'') },
		{ "backslash", "back\\slash\\" },
		{ "all-backslashes", std::string(16, '\\') },
		{ "line-ends", "A\r\nB\nC\rD" },
		{ "control", "\x1a\x01\x7f\t\b" },
		{ "high-bytes", "\xff\xfe\x80\xe9\xc3\x27\xbf\x5c" },
	};
	// Named id- plus the entry's name, e.g. id-comma from INV,0001.
	for (const auto &i : ids)
		writeSeed("message", std::string("id-") + i.name, withId(i.id));
	// One id mixing double quote, comma, single quote and backslash, in a block of 511 bytes.
	writeSeed("message", "id-quote-511", withId("a\"b,c'd\\e", 511));

	/* every field at its most negative, the longest line and statement,
	 * and at its largest; ids of 16 quotes, the longest once escaped */
	InverterReading low = longestReading();
	InverterReading high = highestReading();
	memset(low.p_id, '\'', ID_LENGTH);
	memset(high.p_id, '\'', ID_LENGTH);
	writeSeed("message", "extremes-low", messageFor(low));
	writeSeed("message", "extremes-high", messageFor(high));
}

std::vector<unsigned char>
spoolLine(const InverterReading &r, SpoolTime arrival)
{
	char buf[SPOOL_LINE_SIZE];
	// A negative count means the line did not fit; the seed is then written empty and counted as a
	// failure.
	int n = formatSpoolLine(buf, sizeof buf, &r, arrival);

	if (n < 0) {
		fprintf(stderr, "make_seeds: a spool line did not fit\n");
		failures++;
		n = 0;
	}
	return std::vector<unsigned char>(buf, buf + n);
}

void
spoolSeeds(void)
{
	std::vector<unsigned char> line = spoolLine(sampleReading(), 1772600767);
	writeSeed("spool", "sample", line);
	// Overwrites the line's leading state field with SPOOL_DONE, so one formatted line yields both
	// states.
	std::vector<unsigned char> done = line;
	memcpy(done.data(), SPOOL_DONE, SPOOL_STATE_LENGTH);
	writeSeed("spool", "done", done);
	// The first half of the line, rounded down, as a line cut short.
	writeSeed("spool", "torn", std::vector<unsigned char>(line.begin(),
	    line.begin() + (long)line.size() / 2));
	std::vector<unsigned char> changed = line;
	// Flips the lowest bit of the middle byte, so the line no longer matches what was formatted.
	changed[changed.size() / 2] ^= 1;
	writeSeed("spool", "changed-byte", changed);
	writeSeed("spool", "arrival-0", spoolLine(sampleReading(), 0));
	writeSeed("spool", "arrival-max", spoolLine(sampleReading(),
	    SPOOL_ARRIVAL_MAX));

	/* the extremes with ids that are escaped in full */
	InverterReading r = longestReading();
	memset(r.p_id, '"', ID_LENGTH);
	writeSeed("spool", "extremes-low", spoolLine(r, 1));
	r = highestReading();
	// Bytes 0x80, 0x88 and so on up to 0xF8 at i = 15: sixteen distinct high bytes and no zero
	// byte.
	for (int i = 0; i < ID_LENGTH; i++)
		r.p_id[i] = (char)(0x80 + i * 8);
	writeSeed("spool", "extremes-high", spoolLine(r, 1));
	// Keeps the highest values with an empty id.
	memset(r.p_id, 0, sizeof r.p_id);
	writeSeed("spool", "empty-id", spoolLine(r, 1));
	strcpy(r.p_id, "a\\b\x01 c=d");
	writeSeed("spool", "odd-id", spoolLine(r, 1));
}

/* A record line as the CSV file holds it, without its line end. */
std::vector<unsigned char>
recordLine(const InverterReading &r)
{
	std::string line = recordLineFor(r, "2026-03-29 13:05:09");
	// The line from recordLineFor ends in its line end; dropping the last character removes it.
	return std::vector<unsigned char>(line.begin(), line.end() - 1);
}

void
recordSeeds(void)
{
	InverterReading r = sampleReading();
	std::vector<unsigned char> line = recordLine(r);
	writeSeed("record", "sample", line);
	writeSeed("record", "torn", std::vector<unsigned char>(line.begin(),
	    line.begin() + (long)line.size() / 2));
	writeSeed("record", "extremes-low", recordLine(longestReading()));
	writeSeed("record", "extremes-high", recordLine(highestReading()));
	// Comma, double quotes and CRLF each make the CSV field need quoting.
	strcpy(r.p_id, "a,\"b\"\r\nc");
	writeSeed("record", "quoted-id", recordLine(r));
	strcpy(r.p_id, "\x01<\xe9>&'");
	writeSeed("record", "odd-id", recordLine(r));
}

std::vector<unsigned char>
commandLine(const std::vector<std::string> &args)
{
	std::vector<unsigned char> bytes;

	// A zero byte between elements and none after the last, matching the fuzz target's split:
	// {"a", "b"} becomes a\0b, and {"a", ""} becomes a\0.
	for (size_t i = 0; i < args.size(); i++) {
		if (i > 0)
			bytes.push_back(0);
		bytes.insert(bytes.end(), args[i].begin(), args[i].end());
	}
	return bytes;
}

void
argumentSeeds(void)
{
	// Every line starts with the program name because the target passes element 0 to the scan as
	// argv[0].
	const std::string self = "voduvuzazozovartcp";
	const struct {
		const char *name;
		std::vector<std::string> args;
	} lines[] = {
		{ "none", { self } },
		{ "all", { self, "--mysql-host=db.example", "--mysql-port=3307",
		    "--mysql-user=u", "--mysql-pass=secret", "--mysql-db=d",
		    "--csv-file=/tmp/x.csv", "--spool-file=/tmp/x.spool",
		    "--silent" } },
		{ "repeated", { self, "--csv-file=a", "--csv-file=b",
		    "--mysql-host=h", "--mysql-host=" } },
		{ "near-misses", { self, "--mysql-host", "--csv-file", "-silent",
		    "--Silent", "--silentish", "--mysql-port" } },
		{ "limits", { self, "--mysql-host=" + std::string(99, 'h'),
		    "--mysql-user=" + std::string(31, 'u'),
		    "--mysql-pass=" + std::string(31, 'p'),
		    "--mysql-db=" + std::string(99, 'd'),
		    "--csv-file=" + std::string(249, 'f'),
		    "--spool-file=" + std::string(249, 's') } },
		{ "host-too-long", { self, "--mysql-host=" + std::string(100, 'h') } },
		{ "user-too-long", { self, "--mysql-user=" + std::string(32, 'u') } },
		{ "pass-too-long", { self, "--mysql-pass=" + std::string(32, 'p') } },
		{ "db-too-long", { self, "--mysql-db=" + std::string(100, 'd') } },
		{ "csv-too-long", { self, "--csv-file=" + std::string(250, 'f') } },
		{ "spool-too-long", { self, "--mysql-host=h",
		    "--spool-file=" + std::string(250, 's') } },
		{ "line-ends", { self, "--mysql-host=a\nb", "--csv-file=c\r\nd" } },
		{ "proxy-from", { self, "--proxy-from=10.0.0.5,192.0.2.0/24,2001:db8::/32",
		    "--proxy-from=::ffff:10.0.0.0/104,127.0.0.1" } },
		{ "proxy-from-bad", { self, "--proxy-from=10.0.0.5/24,,x" } },
		{ "metrics", { self, "--metrics-listen=127.0.0.1:9898",
		    "--metrics-listen=[::1]:1", "--metrics-listen=::1:9898" } },
	};
	for (const auto &l : lines)
		writeSeed("arguments", l.name, commandLine(l.args));

	// Port texts around the limits of int and unsigned int, beyond them, with leading or trailing
	// junk, signs alone and empty; each follows --mysql-host=h and is named port-0 to port-14 in
	// this order.
	const char *ports[] = {
		"3306", "-1", "0", "2147483647", "2147483648", "-2147483648",
		"-2147483649", "4294967295", "99999999999999999999999", "42abc",
		" 7", "+5", "-", "abc", "",
	};
	int n = 0;
	for (const char *p : ports)
		writeSeed("arguments", "port-" + std::to_string(n++),
		    commandLine({ self, "--mysql-host=h",
		    std::string("--mysql-port=") + p }));
}

void
proxySeeds(void)
{
	const Bytes message = messageFor(sampleReading());
	// In v2-longest the TLV value is 1024 - 16 - 12 - 3 = 993 bytes: with the 16-byte fixed
	// header, 12 bytes of IPv4 addresses and ports and the TLV's 3-byte type and length, the whole
	// header is 1024 bytes.
	const struct {
		const char *name;
		Bytes bytes;
	} seeds[] = {
		{ "v1-tcp4", proxyV1("TCP4", "192.0.2.7", "10.0.0.9", 51000, 8989) },
		{ "v1-tcp6", proxyV1("TCP6", "2001:db8::7", "2001:db8::9", 1, 8989) },
		{ "v1-unknown", proxyV1("UNKNOWN", "::1", "::1", 0, 0) },
		{ "v2-tcp4", proxyV2Tcp("198.51.100.20", 40000, "10.0.0.9", 8989) },
		{ "v2-tcp6-tlvs", proxyV2Tcp("2001:db8::20", 40001, "2001:db8::9",
		    8989, proxyTlv(0x01, "h2") + proxyTlv(0x20, std::string(9, 0))) },
		{ "v2-local", proxyV2Local(proxyTlv(0x04, "check")) },
		{ "v2-unspec", proxyV2(0x21, 0x00, Bytes(4, 0)) },
		{ "v2-longest", proxyV2Tcp("192.0.2.1", 9, "192.0.2.2", 8989,
		    proxyTlv(0xEE, std::string(1024 - 16 - 12 - 3, 'p'))) },
	};
	// Three seeds per header: alone, followed by a full message, and without its last byte, e.g.
	// v2-tcp4, v2-tcp4-message and v2-tcp4-cut.
	for (const auto &s : seeds) {
		writeSeed("proxy", s.name, s.bytes);
		writeSeed("proxy", std::string(s.name) + "-message", s.bytes + message);
		writeSeed("proxy", std::string(s.name) + "-cut",
		    Bytes(s.bytes.begin(), s.bytes.end() - 1));
	}
}

/* What a scraper, a browser and a stranger send to the metrics port. */
void
requestSeeds(void)
{
	const struct {
		const char *name;
		const char *text;
	} requests[] = {
		{ "prometheus", "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:9898\r\n"
		    "User-Agent: Prometheus/2.42.0\r\nAccept: text/plain\r\n"
		    "X-Prometheus-Scrape-Timeout-Seconds: 10\r\n\r\n" },
		{ "head", "HEAD /metrics?x=1 HTTP/1.0\n\n" },
		{ "other-path", "GET /favicon.ico HTTP/1.1\r\n\r\n" },
		{ "post", "POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc" },
		{ "half", "GET /metrics HTTP/1.1\r\nHost: x\r\n" },
	};
	// Written as text without its terminating zero byte.
	for (const auto &r : requests)
		writeSeed("requests", r.name, std::vector<unsigned char>(r.text,
		    r.text + strlen(r.text)));
}

} // namespace

int
main(int argc, char *argv[])
{
	if (argc != 2) {
		fprintf(stderr, "usage: make_seeds DIR\n");
		return 2;
	}
	outdir = argv[1];
	// The empty entry creates DIR itself before its subdirectories; an existing directory is
	// accepted, so a rerun over the same DIR overwrites the seeds.
	for (const char *sub : { "", "/message", "/arguments", "/spool",
	    "/proxy", "/record", "/requests" }) {
		std::string dir = outdir + sub;
		if (mkdir(dir.c_str(), 0755) == -1 && errno != EEXIST) {
			perror(dir.c_str());
			return 1;
		}
	}
	// The groups run in order regardless of earlier failures; the failure count decides the exit
	// status.
	messageSeeds();
	argumentSeeds();
	spoolSeeds();
	proxySeeds();
	recordSeeds();
	requestSeeds();
	return failures == 0 ? 0 : 1;
}
