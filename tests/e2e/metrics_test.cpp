/*
 * The metrics server of --metrics-listen= against the real binary: what
 * it answers, that Prometheus's own checker takes the text, that the
 * counters follow a known mix of messages, that a bad address or a taken
 * port stops the start, and that hostile clients of the metrics port cost
 * it bounded time and memory while the readings go on.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/messages.h"
#include "support/peer.h"
#include "support/process.h"
#include "support/service_fixture.h"
#include "support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string P = "voduvuzazozovartcp_";
const std::string METRICS = std::string("--metrics-listen=") +
    METRICS_TEST_LISTEN;

class Metrics : public ServiceFixture {
protected:
	void start(std::vector<std::string> more = {})
	{
		more.insert(more.begin(), { "--silent", "--csv-file=" + csv,
		    METRICS });
		sp = startService(more);
	}

	/* The metrics text, waiting until series reaches want. */
	std::string metricsWhen(const std::string &series, double want)
	{
		std::string text;
		waitUntil([&] {
			text = httpGet().body;
			return metricValue(text, series) == want;
		}, 10000);
		return text;
	}
};

/* A 143-byte block whose header is wrong. */
std::vector<unsigned char>
badHeader(void)
{
	std::vector<unsigned char> b = messageFor(sampleReading());
	b[0] = 0x69;
	return b;
}

TEST_F(Metrics, CountsAKnownMixAndPassesPromtool)
{
	time_t before = time(nullptr);
	start();

	HttpAnswer first = httpGet();
	ASSERT_EQ(first.status, 200);
	EXPECT_EQ(promtoolCheck(first.body, dir), "");
	/* every series is there from the start, at 0 */
	for (const char *series : { "connections_accepted_total",
	    "messages_total{outcome=\"handled\"}",
	    "messages_total{outcome=\"no_data\"}",
	    "readings_total{output=\"csv\",result=\"stored\"}",
	    "readings_total{output=\"database\",result=\"lost\"}",
	    "readings_redelivered_total", "workers", "waiting_connections",
	    "spool_readings", "last_reading_timestamp_seconds" })
		EXPECT_EQ(metricValue(first.body, P + series), 0) << series;
	EXPECT_GE(metricValue(first.body, P + "start_time_seconds"), before);
	EXPECT_EQ(metricValue(first.body, P + "build_info{version=\"" +
	    std::string(VODU_VERSION) + "\"}"), 1);

	/* three readings, two short blocks, one bad header, two empty */
	std::vector<unsigned char> good = messageFor(sampleReading());
	for (int i = 0; i < 3; i++)
		ASSERT_TRUE(sendAndAwaitClose(good));
	ASSERT_TRUE(sendBlock(std::vector<unsigned char>(1, 0x68)));
	ASSERT_TRUE(sendBlock(std::vector<unsigned char>(142, 0x68)));
	ASSERT_TRUE(sendAndAwaitClose(badHeader()));
	for (int i = 0; i < 2; i++)
		ASSERT_TRUE(sendBlock({}));
	time_t after = time(nullptr);

	std::string text;
	EXPECT_TRUE(waitUntil([&] {
		text = httpGet().body;
		return metricValue(text, P + "connections_accepted_total") == 8 &&
		    metricValue(text, P + "workers") == 0;
	}, 10000)) << text;
	EXPECT_EQ(promtoolCheck(text, dir), "");
	struct {
		const char *series;
		double want;
	} expected[] = {
		{ "connections_accepted_total", 8 },
		{ "messages_total{outcome=\"handled\"}", 3 },
		{ "messages_total{outcome=\"too_short\"}", 2 },
		{ "messages_total{outcome=\"bad_header\"}", 1 },
		{ "messages_total{outcome=\"no_data\"}", 2 },
		{ "readings_total{output=\"csv\",result=\"stored\"}", 3 },
		{ "readings_total{output=\"csv\",result=\"failed\"}", 0 },
		{ "readings_total{output=\"database\",result=\"stored\"}", 0 },
		{ "readings_total{output=\"database\",result=\"failed\"}", 0 },
		{ "waiting_connections", 0 },
	};
	for (const auto &e : expected)
		EXPECT_EQ(metricValue(text, P + e.series), e.want) << e.series;
	EXPECT_EQ(countText(readFile(csv), "\n"), 3u);
	double last = metricValue(text, P + "last_reading_timestamp_seconds");
	EXPECT_GE(last, before);
	EXPECT_LE(last, after);
}

TEST_F(Metrics, OnlyGetAndHeadOfMetricsAnswer)
{
	start();
	HttpAnswer head = httpRequest("HEAD /metrics HTTP/1.1\r\n\r\n");
	EXPECT_EQ(head.status, 200);
	EXPECT_EQ(head.body, "");
	EXPECT_EQ(httpGet("/").status, 404);
	EXPECT_EQ(httpGet("/metrics/x").status, 404);
	EXPECT_EQ(httpRequest("POST /metrics HTTP/1.1\r\n\r\n").status, 405);
	EXPECT_EQ(httpRequest("hello\r\n\r\n").status, 400);
	/* none of them is an inverter connection */
	EXPECT_EQ(metricValue(httpGet().body, P + "connections_accepted_total"),
	    0);
}

TEST_F(Metrics, ServesOnIpv6AndByName)
{
	sp = startService({ "--metrics-listen=[::1]:9898" });
	EXPECT_EQ(httpGet("/metrics", "::1").status, 200);
	stopService(&sp);
	/* "localhost" binds the first address the resolver gives for it */
	sp = startService({ "--metrics-listen=localhost:9898" });
	EXPECT_TRUE(httpGet("/metrics", "::1").status == 200 ||
	    httpGet("/metrics", "127.0.0.1").status == 200);
}

TEST_F(Metrics, BadAddressOrTakenPortStopsTheStart)
{
	sp = startService({ "--metrics-listen=9898" }, false);
	EXPECT_EQ(waitService(&sp, 10000), 6 << 8);
	EXPECT_EQ(readFile(sp.err), "voduvuzazozovartcp: --metrics-listen= "
	    "value is not ADDRESS:PORT: no :PORT\n");
	stopService(&sp);

	int taken = listenTcp("127.0.0.1", 9898);
	ASSERT_NE(taken, -1);
	sp = startService({ METRICS }, false);
	EXPECT_EQ(waitService(&sp, 10000), 4 << 8);
	EXPECT_EQ(readFile(sp.err), METRICS + ": bind: Address already in use\n");
	/* and nobody took readings meanwhile */
	EXPECT_EQ(connectService(), -1);
	close(taken);
}

/* The metrics server: the service's one child that outlives its messages. */
pid_t
metricsServerOf(pid_t service)
{
	std::vector<pid_t> children = childrenOf(service);
	return children.size() == 1 ? children[0] : -1;
}

/* Thousands of workers come and go and some are killed: what the
 * counters say is what the CSV file holds. */
TEST_F(Metrics, CountsStayExactAcrossManyWorkersSomeKilled)
{
	constexpr int READINGS = 2000, KILLED = 20;
	start({ "--max-per-source=512" });
	pid_t server = metricsServerOf(sp.pid);
	ASSERT_GT(server, 0);

	/* workers that wait for a message that never comes, then die */
	for (int i = 0; i < KILLED; i++)
		peers.push_back(connectService());
	ASSERT_TRUE(waitUntil([&] {
		return childrenOf(sp.pid).size() == KILLED + 1;
	}, 10000));
	for (pid_t pid : childrenOf(sp.pid))
		if (pid != server)
			kill(pid, SIGKILL);

	std::vector<std::vector<unsigned char>> blocks(READINGS,
	    messageFor(sampleReading()));
	EXPECT_EQ(sendConcurrently(blocks, 20), READINGS);
	std::string text;
	EXPECT_TRUE(waitUntil([&] {
		text = httpGet().body;
		return metricValue(text, P + "connections_accepted_total") ==
		    READINGS + KILLED && metricValue(text, P + "workers") == 0;
	}, 20000)) << text;
	EXPECT_EQ(metricValue(text, P + "messages_total{outcome=\"handled\"}"),
	    READINGS);
	/* a killed worker finished nothing, so it counted nothing */
	EXPECT_EQ(metricValue(text, P + "messages_total{outcome=\"no_data\"}"),
	    0);
	EXPECT_EQ(metricValue(text, P +
	    "readings_total{output=\"csv\",result=\"stored\"}"), READINGS);
	EXPECT_EQ(countText(readFile(csv), "\n"), (size_t)READINGS);
}

/* Seconds until the server ends a request sent one byte a second. */
double
slowRequestSeconds(void)
{
	const std::string req = "GET /metrics HTTP/1.1\r\nHost: slow\r\n\r\n";
	auto start = Clock::now();
	int fd = connectTcp("127.0.0.1", 9898);
	if (fd == -1)
		return -1;
	for (char c : req) {
		struct pollfd pfd = { fd, POLLIN, 0 };
		/* the server's close shows as readable: end of file or reset */
		if (poll(&pfd, 1, 1000) == 1)
			break;
		if (send(fd, &c, 1, MSG_NOSIGNAL) != 1)
			break;
	}
	close(fd);
	return std::chrono::duration<double>(Clock::now() - start).count();
}

/* Seconds until the server ends a request line of 1 MB, and whether it
 * said so with 431 before it closed. */
double
hugeRequestSeconds(bool *answered)
{
	std::string line = "GET /" + std::string(1 << 20, 'a');
	auto start = Clock::now();
	int fd = connectTcp("127.0.0.1", 9898);
	size_t sent = 0;
	std::string got;
	char buf[512];

	*answered = false;
	if (fd == -1)
		return -1;
	while (Clock::now() - start < std::chrono::seconds(30)) {
		struct pollfd pfd = { fd, POLLIN | POLLOUT, 0 };
		if (poll(&pfd, 1, 1000) != 1)
			continue;
		if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) {
			ssize_t n = recv(fd, buf, sizeof buf, 0);
			if (n <= 0)
				break;
			got.append(buf, (size_t)n);
			continue;
		}
		if (sent < line.size()) {
			ssize_t n = send(fd, line.data() + sent,
			    line.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
			if (n == -1 && errno != EAGAIN)
				break;
			if (n > 0)
				sent += (size_t)n;
		}
	}
	close(fd);
	*answered = got.rfind("HTTP/1.1 431 ", 0) == 0;
	return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(Metrics, HostileClientsCostBoundedTimeAndMemory)
{
	constexpr int IDLE = 1000, READINGS = 100;
	struct rlimit rl = { 4096, 4096 };
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);
	start();
	pid_t server = metricsServerOf(sp.pid);
	ASSERT_GT(server, 0);
	/*
	 * The listener's memory over the same readings without and then with
	 * the hostile clients: whatever it does on its own (a sanitized
	 * build's allocator keeps what is freed for a while), the hostile
	 * clients must add nothing.
	 */
	std::vector<std::vector<unsigned char>> blocks(READINGS,
	    messageFor(sampleReading()));
	ASSERT_EQ(httpGet().status, 200);
	long calm_kb = residentKb(sp.pid);
	EXPECT_EQ(sendConcurrently(blocks, 10), READINGS);
	ASSERT_TRUE(waitUntil([&] {
		return childrenOf(sp.pid).size() == 1;
	}, 10000));
	long server_kb = residentKb(server), listener_kb = residentKb(sp.pid);
	long calm_growth = listener_kb - calm_kb;

	/* alone, a request a byte a second is cut at the time-out of 5 s;
	 * uncut it would take 38 s. The margin is for a loaded machine (a
	 * run of the whole suite beside the sanitized one saw 7.03 s). */
	constexpr double CUT_BY = 15.0;
	double alone = slowRequestSeconds();
	EXPECT_GT(alone, 4.5);
	EXPECT_LT(alone, CUT_BY);
	/* and a request line of 1 MB is refused with 431 at once */
	bool answered = false;
	EXPECT_LT(hugeRequestSeconds(&answered), CUT_BY);
	EXPECT_TRUE(answered);

	/* connections made and then left alone (peers closes them) */
	for (int i = 0; i < IDLE; i++)
		peers.push_back(connectTcp("127.0.0.1", 9898, false));
	/*
	 * Under the flood, only their times count: each connection the
	 * server takes ends the oldest when its slots are full, and idle ones
	 * keep arriving for a while (the listen queue holds 64, the rest
	 * retry their handshakes), so either may be ended before its answer.
	 */
	double huge = 0, slow = 0;
	std::thread t1([&] { huge = hugeRequestSeconds(&answered); });
	std::thread t2([&] { slow = slowRequestSeconds(); });

	/* the readings go on meanwhile, and so do the scrapes */
	EXPECT_EQ(sendConcurrently(blocks, 10), READINGS);
	EXPECT_TRUE(waitUntil([] { return httpGet().status == 200; }, 10000));
	t1.join();
	t2.join();

	/* each within the whole request's time-out, with the margin */
	EXPECT_GT(huge, 0);
	EXPECT_LT(huge, CUT_BY);
	EXPECT_GT(slow, 0);
	EXPECT_LT(slow, CUT_BY);
	std::string text = metricsWhen(P + "workers", 0);
	EXPECT_EQ(metricValue(text, P + "connections_accepted_total"),
	    2 * READINGS);
	EXPECT_EQ(metricValue(text, P +
	    "readings_total{output=\"csv\",result=\"stored\"}"), 2 * READINGS);
	EXPECT_EQ(countText(readFile(csv), "\n"), (size_t)(2 * READINGS));
	EXPECT_EQ(metricsServerOf(sp.pid), server);
	EXPECT_LT(residentKb(server), server_kb + 512) << "before " << server_kb;
	EXPECT_LT(residentKb(sp.pid), listener_kb + calm_growth + 512)
	    << "before " << listener_kb << ", " << calm_growth
	    << " kB more after the calm readings";
}

}
