/*
 * The metrics' pure parts: the shared counters across processes, the
 * Prometheus text, the --metrics-listen= address, the requests the
 * metrics server takes, and the count of readings in a spool file.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "metrics/metrics_address.h"
#include "metrics/metrics_request.h"
#include "metrics/metrics_store.h"
#include "metrics/metrics_text.h"
#include "outputs/spool_count.h"
#include "support/files.h"

namespace {

// formatMetrics returns the text's length, or -1 when the buffer is too small; a failure is
// recorded and an empty string returned.
std::string
metricsText(const MetricValues &v, const char *version = "1.0.0")
{
	char buf[METRICS_TEXT_SIZE];
	int n = formatMetrics(buf, sizeof buf, &v, version);
	EXPECT_GT(n, 0);
	return n > 0 ? std::string(buf, (size_t)n) : "";
}

/* Counted in forked processes, the counters are exact: none of a
 * process's additions is lost when it ends, or when it is killed after
 * them. */
TEST(MetricsStore, CountsOfManyProcessesAddUpExactly)
{
	// 200 processes adding 500 each must give exactly 100000.
	constexpr int PROCESSES = 200, EACH = 500;
	std::vector<pid_t> pids;
	// Each odd child writes one byte here once its counting is done, so the parent kills it only
	// after all its additions.
	int counted[2];

	// Opened before the forks, so every child adds to the same store that the parent reads at the
	// end.
	ASSERT_EQ(openMetricsStore(), 0);
	ASSERT_EQ(pipe(counted), 0);
	for (int i = 0; i < PROCESSES; i++) {
		pid_t pid = fork();
		ASSERT_NE(pid, -1);
		if (pid == 0) {
			for (int j = 0; j < EACH; j++)
				countMetric(MESSAGES_HANDLED);
			// The children raise the gauge to 1000 through 1006, in whatever order they run; only
			// the largest may remain.
			raiseMetricGauge(LAST_READING_TIME, 1000 + i % 7);
			/* every other one says it is done and is killed */
			if (i % 2 == 1) {
				(void)!write(counted[1], "x", 1);
				// Blocks until the SIGKILL, so these children never reach _exit and their counts
				// must survive an abrupt end.
				pause();
			}
			// _exit skips the test framework's exit-time handlers, which belong to the parent.
			_exit(0);
		}
		pids.push_back(pid);
	}
	// One byte from each of the 100 odd children.
	char done[PROCESSES / 2];
	size_t got = 0;
	// A read may return fewer bytes than asked for, so the loop runs until all 100 have come. The
	// parent still holds the write end, so an early stop is a read error, not end of file.
	while (got < sizeof done) {
		ssize_t n = read(counted[0], done + got, sizeof done - got);
		ASSERT_GT(n, 0);
		got += (size_t)n;
	}
	// Every child is reaped, so all the even ones have ended before the counters are read.
	for (size_t i = 0; i < pids.size(); i++) {
		if (i % 2 == 1)
			kill(pids[i], SIGKILL);
		waitpid(pids[i], nullptr, 0);
	}
	close(counted[0]);
	close(counted[1]);
	MetricValues v;
	readMetrics(&v);
	EXPECT_EQ(v.counters[MESSAGES_HANDLED], (uint64_t)PROCESSES * EACH);
	// A counter that was never touched stays zero, so the additions did not spill into a
	// neighbouring slot.
	EXPECT_EQ(v.counters[MESSAGES_TOO_SHORT], 0u);
	/* the largest arrival time wins, whatever order they came in */
	EXPECT_EQ(v.gauges[LAST_READING_TIME], 1006);
}

// With all values zero, every sample line must start with METRICS_PREFIX and end in " 0". The one
// exception is build_info, which always reads 1.
TEST(MetricsText, EveryFamilyOnceWithEverySeriesFromZero)
{
	MetricValues v = {};
	std::string text = metricsText(v);
	std::istringstream in(text);
	std::string line;
	std::set<std::string> help, type;
	int samples = 0;

	while (std::getline(in, line)) {
		std::istringstream words(line);
		std::string hash, kind, name;
		// Starts-with test: rfind at position 0 looks only at the line's start.
		if (line.rfind("# ", 0) == 0) {
			words >> hash >> kind >> name;
			// Any comment line that is not HELP is counted as TYPE, so a stray comment kind would
			// show up as a difference between the two sets.
			auto &seen = kind == "HELP" ? help : type;
			EXPECT_TRUE(seen.insert(name).second) << "twice: " << line;
			continue;
		}
		samples++;
		EXPECT_EQ(line.rfind(METRICS_PREFIX, 0), 0u) << line;
		bool info = line.find("build_info{") != std::string::npos;
		EXPECT_EQ(line.substr(line.size() - 2), info ? " 1" : " 0")
		    << line;
	}
	// Every family has both a HELP and a TYPE line, and no name appears in only one of them.
	EXPECT_EQ(help, type);
	EXPECT_EQ(help.size(), 12u);
	/* 17 plain series and build_info; the histograms' buckets, +Inf, sum
	 * and count */
	EXPECT_EQ(samples, 18 + (11 + 3) + (13 + 3));
	/* the six series of the readings and no others */
	EXPECT_EQ(countText(text, METRICS_PREFIX "readings_total{"), 6u);
	for (const char *name : { "connections_accepted_total",
	    "messages_total", "readings_total", "readings_redelivered_total" })
		EXPECT_NE(text.find(std::string("# TYPE " METRICS_PREFIX) + name +
		    " counter\n"), std::string::npos) << name;
}

// Each value set here must land on its own series line, printed in full.
TEST(MetricsText, ValuesGoToTheirSeries)
{
	MetricValues v = {};
	v.counters[MESSAGES_BAD_HEADER] = 3;
	// The largest uint64_t must print as all 20 digits, with no floating-point rounding.
	v.counters[DATABASE_SPOOLED] = 18446744073709551615u;
	v.gauges[WAITING_CONNECTIONS] = 4096;
	v.gauges[LAST_READING_TIME] = 1797140721;
	v.spool_readings = 12;
	// A quote and a backslash in the version are escaped inside the label value, as the build_info
	// line expected below shows.
	std::string text = metricsText(v, "1.2 \"x\\y\"");

	for (const char *want : {
	    METRICS_PREFIX "messages_total{outcome=\"bad_header\"} 3\n",
	    METRICS_PREFIX "readings_total{output=\"database\","
	    "result=\"spooled\"} 18446744073709551615\n",
	    METRICS_PREFIX "waiting_connections 4096\n",
	    METRICS_PREFIX "last_reading_timestamp_seconds 1797140721\n",
	    METRICS_PREFIX "spool_readings 12\n",
	    METRICS_PREFIX "build_info{version=\"1.2 \\\"x\\\\y\\\"\"} 1\n" })
		EXPECT_NE(text.find(want), std::string::npos) << want;
	char small[100];
	EXPECT_EQ(formatMetrics(small, sizeof small, &v, "1"), -1);

	// A spool count of -1 prints as NaN rather than a number.
	v.spool_readings = -1;
	EXPECT_NE(metricsText(v).find(METRICS_PREFIX "spool_readings NaN\n"),
	    std::string::npos);
}

/* Observed in the store and written as text: each bucket line counts
 * the observations up to its bound, +Inf all of them as _count does, and
 * the sum is exact, the time's printed in seconds. */
TEST(MetricsText, HistogramsAreCumulativeWithExactSums)
{
	// Batch sizes sum to 1+2+3+64+65+1024+1025+5000 = 7184. Bounds are inclusive, so 64 counts in
	// le="64", and 65 first counts in le="128".
	ASSERT_EQ(openMetricsStore(), 0);
	for (uint64_t n : { 1, 2, 3, 64, 65, 1024, 1025, 5000 })
		observeMetric(BATCH_READINGS, n);
	// Commit times are in microseconds and sum to 21004501, printed as 21.004501 seconds. 1000 µs
	// falls in le="0.001" and 1001 µs in le="0.0025".
	for (uint64_t us : { 0, 1000, 1001, 2500, 999999, 10000000, 10000001 })
		observeMetric(BATCH_COMMIT_TIME, us);
	MetricValues v;
	readMetrics(&v);
	std::string text = metricsText(v);

	struct {
		const char *series;
		const char *value;
	} cases[] = {
		{ "batch_readings_bucket{le=\"1\"}", "1" },
		{ "batch_readings_bucket{le=\"2\"}", "2" },
		{ "batch_readings_bucket{le=\"4\"}", "3" },
		{ "batch_readings_bucket{le=\"32\"}", "3" },
		{ "batch_readings_bucket{le=\"64\"}", "4" },
		{ "batch_readings_bucket{le=\"128\"}", "5" },
		{ "batch_readings_bucket{le=\"1024\"}", "6" },
		{ "batch_readings_bucket{le=\"+Inf\"}", "8" },
		{ "batch_readings_sum", "7184" },
		{ "batch_readings_count", "8" },
		{ "batch_commit_seconds_bucket{le=\"0.001\"}", "2" },
		{ "batch_commit_seconds_bucket{le=\"0.0025\"}", "4" },
		{ "batch_commit_seconds_bucket{le=\"0.005\"}", "4" },
		{ "batch_commit_seconds_bucket{le=\"1\"}", "5" },
		{ "batch_commit_seconds_bucket{le=\"2.5\"}", "5" },
		{ "batch_commit_seconds_bucket{le=\"10\"}", "6" },
		{ "batch_commit_seconds_bucket{le=\"+Inf\"}", "7" },
		{ "batch_commit_seconds_sum", "21.004501" },
		{ "batch_commit_seconds_count", "7" },
	};
	// The leading line end forces each series to start a line, so one name cannot match as the
	// tail of a longer one.
	for (const auto &c : cases)
		EXPECT_NE(text.find(std::string("\n" METRICS_PREFIX) + c.series +
		    " " + c.value + "\n"), std::string::npos) << c.series << "\n"
		    << text;
	/* the buckets in order, each under its family's one TYPE line */
	size_t type = text.find("# TYPE " METRICS_PREFIX "batch_commit_seconds "
	    "histogram\n");
	ASSERT_NE(type, std::string::npos);
	EXPECT_LT(type, text.find("batch_commit_seconds_bucket{le=\"0.001\"}"));
	EXPECT_LT(text.find("seconds_bucket{le=\"0.0025\"}"),
	    text.find("seconds_bucket{le=\"0.005\"}"));
}

// A host and port, or a bracketed IPv6 address with an optional zone and a port. The port must be
// decimal digits without a sign, from 1 to 65535. A leading zero is dropped from the stored port,
// yet a six-digit port is refused even when its value is in range.
TEST(MetricsAddress, TakesAddressAndPortRefusesTheRest)
{
	struct Case {
		const char *text;
		const char *host;	/* nullptr: refused */
		const char *port;
	} cases[] = {
		{ "127.0.0.1:9898", "127.0.0.1", "9898" },
		{ "[::1]:9898", "::1", "9898" },
		{ "localhost:1", "localhost", "1" },
		{ "[fe80::1%lo]:65535", "fe80::1%lo", "65535" },
		{ "127.0.0.1:09898", "127.0.0.1", "9898" },
		{ "127.0.0.1:065535", nullptr, nullptr },
		{ "127.0.0.1", nullptr, nullptr },
		{ "127.0.0.1:", nullptr, nullptr },
		{ ":9898", nullptr, nullptr },
		{ "[]:9898", nullptr, nullptr },
		{ "::1:9898", nullptr, nullptr },
		{ "[::1]9898", nullptr, nullptr },
		{ "[::1:9898", nullptr, nullptr },
		{ "127.0.0.1:0", nullptr, nullptr },
		{ "127.0.0.1:65536", nullptr, nullptr },
		{ "127.0.0.1:99x", nullptr, nullptr },
		{ "127.0.0.1:+99", nullptr, nullptr },
		{ "127.0.0.1:http", nullptr, nullptr },
	};
	for (const Case &c : cases) {
		MetricsAddress a;
		// Starts empty, so a non-empty reason proves the parser wrote one.
		char why[160] = "";
		int rc = parseMetricsAddress(c.text, &a, why, sizeof why);
		if (c.host == nullptr) {
			EXPECT_EQ(rc, -1) << c.text;
			EXPECT_NE(why[0], '\0') << c.text;
			continue;
		}
		ASSERT_EQ(rc, 0) << c.text << ": " << why;
		EXPECT_STREQ(a.host, c.host);
		EXPECT_STREQ(a.port, c.port);
	}
	// A 300-byte host is refused, so an oversized address cannot be copied into MetricsAddress.
	std::string longest(300, 'a');
	MetricsAddress a;
	char why[160];
	EXPECT_EQ(parseMetricsAddress((longest + ":1").c_str(), &a, why,
	    sizeof why), -1);
}

// Only GET or HEAD of /metrics, ignoring any query, is answered. A request stays incomplete until
// a blank line, with bare line feeds accepted. Reaching the 4096-byte limit without a blank line
// (5 + 4091 bytes) is too long. A missing version or one other than HTTP/1.x is bad.
TEST(MetricsRequest, OnlyGetOfMetricsIsAnswered)
{
	struct Case {
		std::string bytes;
		RequestKind kind;
	} cases[] = {
		{ "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", REQUEST_METRICS },
		{ "GET /metrics?x=1 HTTP/1.0\r\n\r\n", REQUEST_METRICS },
		{ "GET /metrics HTTP/1.1\n\n", REQUEST_METRICS },
		{ "HEAD /metrics HTTP/1.1\r\n\r\n", REQUEST_METRICS_HEAD },
		{ "GET / HTTP/1.1\r\n\r\n", REQUEST_NOT_FOUND },
		{ "GET /metricsx HTTP/1.1\r\n\r\n", REQUEST_NOT_FOUND },
		{ "GET /metric HTTP/1.1\r\n\r\n", REQUEST_NOT_FOUND },
		{ "POST /metrics HTTP/1.1\r\n\r\n", REQUEST_BAD_METHOD },
		{ "GET /metrics\r\n\r\n", REQUEST_BAD },
		{ "GET /metrics HTTP/2\r\n\r\n", REQUEST_BAD },
		{ " /metrics HTTP/1.1\r\n\r\n", REQUEST_BAD },
		{ "\r\n\r\n", REQUEST_BAD },
		{ "GET /metrics HTTP/1.1\r\n", REQUEST_INCOMPLETE },
		{ "GET /metrics HTTP/1.1\r\nHost: x\r\n\r", REQUEST_INCOMPLETE },
		{ "", REQUEST_INCOMPLETE },
		{ "GET /" + std::string(4091, 'a'), REQUEST_TOO_LONG },
	};
	for (const Case &c : cases)
		EXPECT_EQ(classifyRequest(c.bytes.data(), c.bytes.size(), 4096),
		    c.kind) << c.bytes.substr(0, 40);
}

// HEAD gets the same headers as GET, including the body's length, but no body. Its last 40 bytes
// are the 19-byte Content-Length line, the 19-byte Connection line and the 2-byte blank line.
TEST(MetricsRequest, AnswersCarryStatusLengthAndBody)
{
	char buf[512];
	int n = formatResponse(buf, sizeof buf, REQUEST_METRICS, "a 1\n", 4);
	EXPECT_EQ(std::string(buf, (size_t)n), "HTTP/1.1 200 OK\r\n"
	    "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
	    "Content-Length: 4\r\nConnection: close\r\n\r\na 1\n");
	n = formatResponse(buf, sizeof buf, REQUEST_METRICS_HEAD, "a 1\n", 4);
	/* the length the GET's body would have, and no body */
	EXPECT_EQ(std::string(buf, (size_t)n).substr((size_t)n - 40),
	    "Content-Length: 4\r\nConnection: close\r\n\r\n");
	n = formatResponse(buf, sizeof buf, REQUEST_BAD_METHOD, nullptr, 0);
	std::string text(buf, (size_t)n);
	EXPECT_EQ(text.rfind("HTTP/1.1 405 ", 0), 0u);
	EXPECT_NE(text.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos);
	n = formatResponse(buf, sizeof buf, REQUEST_NOT_FOUND, nullptr, 0);
	EXPECT_EQ(std::string(buf, (size_t)n).rfind("HTTP/1.1 404 ", 0), 0u);
	// A 60-byte buffer cannot hold the status line and headers, so the function returns -1 rather
	// than a cut response.
	EXPECT_EQ(formatResponse(buf, 60, REQUEST_METRICS, "a 1\n", 4), -1);
}

TEST(SpoolCount, CountsWholeTodoLinesOnly)
{
	std::string dir = makeTempDir(), path = dir + "/spool";
	EXPECT_EQ(countSpooled(path.c_str()), 0);

	FILE *f = fopen(path.c_str(), "w");
	ASSERT_NE(f, nullptr);
	/* done, todo, damaged, todo, and one being written */
	fputs("done arrival=1 a\ntodo arrival=2 b\ntod arrival=3\n"
	    "todo arrival=4 c\ntodo\n\ntodo arrival=5", f);
	fclose(f);
	EXPECT_EQ(countSpooled(path.c_str()), 2);

	/* lines across the reads' boundaries */
	std::string big;
	// About 1.2 MB of 416-byte lines, so many lines straddle the boundaries between the counter's
	// reads.
	for (int i = 0; i < 3000; i++)
		big += "todo arrival=6 " + std::string(400, 'x') + "\n";
	f = fopen(path.c_str(), "w");
	fputs(big.c_str(), f);
	fclose(f);
	EXPECT_EQ(countSpooled(path.c_str()), 3000);
	// Reached only if every check above held; a failed ASSERT leaves the directory behind.
	removeTree(dir);
}

}
