/*
 * End-to-end tests of the service process: each test starts it with options, checks its start-up
 * lines, talks to it over TCP and compares its console and error output and exit status with exact
 * expected text. The Service fixture adds helpers on top of ServiceFixture. exchange sends one
 * block and returns only that connection's console text, once its worker has ended.
 * expectAcceptLines strips the listener's two per-connection lines, so the rest can be compared
 * whole. Most helpers read the process held in sp, so startService must run first.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/messages.h"
#include "support/peer.h"
#include "support/service_fixture.h"

namespace {

// The banner when neither MySQL nor CSV output is configured; each enabled output adds its own
// detail lines.
const std::string BANNER_PLAIN =
    "VoduvuzAzozovarTCP\n MySQL enabled : 0\n CSV enabled   : 0\n";

class Service : public ServiceFixture {
protected:
	/* The console after the start-up lines. */
	std::string outAfterStart()
	{
		// Everything after the first ready line, so the banner and the "Socket opened" line drop
		// out of comparisons.
		std::string console = out();
		return console.substr(console.find(READY_LINE) + READY_LINE.size());
	}

	/* Sends a block and waits for its worker to end; returns the console
	 * text of that connection. */
	std::string exchange(const std::vector<unsigned char> &bytes,
	    const std::string &last_text)
	{
		// The console length is taken before sending, so the returned text holds this connection's
		// output only.
		size_t before = out().size();
		// Texts such as ",903\n" recur once per processed message, so the wait targets one more
		// occurrence than is already on the console.
		int done = (int)countText(out(), last_text) + 1;
		EXPECT_TRUE(sendBlock(bytes));
		EXPECT_TRUE(waitForText(sp.out, last_text, 10000, done));
		// Waiting for the worker to exit after the text appears lets any output it writes after
		// last_text land before the console is read.
		waitForWorkers();
		return out().substr(before);
	}

	void waitForWorkers() { waitForNoChildren(sp.pid, 5000); }
};

/* The listener's two lines for a connection, with the peer address as the
 * service shows it for a loopback IPv4 peer (plain or IPv6-mapped). */
void
expectAcceptLines(std::string *console)
{
	// The first line must be "Socket accepted " followed only by digits, presumably the accepted
	// descriptor.
	const std::string accepted = "Socket accepted ";
	ASSERT_EQ(console->rfind(accepted, 0), 0u) << *console;
	size_t eol = console->find('\n');
	std::string fd = console->substr(accepted.size(), eol - accepted.size());
	EXPECT_FALSE(fd.empty());
	EXPECT_EQ(fd.find_first_not_of("0123456789"), std::string::npos);
	console->erase(0, eol + 1);

	// Which of the two forms appears depends on the family of the listening socket; either is
	// accepted.
	const std::string v4 = "server: get connection from 127.0.0.1\n";
	const std::string v6 = "server: get connection from ::ffff:127.0.0.1\n";
	if (console->rfind(v4, 0) == 0)
		console->erase(0, v4.size());
	else if (console->rfind(v6, 0) == 0)
		console->erase(0, v6.size());
	else
		FAIL() << "no peer line in: " << *console;
}

TEST_F(Service, StartUpLinesAreWrittenAtOnce)
{
	sp = startService({});
	/* shows while the service is still running: flushed, not at exit */
	EXPECT_EQ(out(), BANNER_PLAIN + "Socket opened 3\n" + READY_LINE);
	EXPECT_EQ(err(), "");
}

TEST_F(Service, BannerNamesBothOutputs)
{
	// The expected banner shows host, port, user and database but not the password, and a port of
	// -1 is printed as given.
	sp = startService({ "--mysql-host=10.9.9.9", "--mysql-port=-1",
	    "--mysql-user=u", "--mysql-pass=hidden", "--csv-file=x.csv" });
	EXPECT_EQ(out(),
	    "VoduvuzAzozovarTCP\n"
	    " MySQL enabled : 1\n"
	    " MySQL host    : 10.9.9.9\n"
	    " MySQL port    : -1\n"
	    " MySQL user    : u\n"
	    " MySQL db      : wattledger\n"
	    " CSV enabled   : 1\n"
	    " CSV file      : x.csv\n"
	    "Socket opened 3\n" + READY_LINE);
}

TEST_F(Service, BadOptionValuesStopTheStartWithStatus6)
{
	// Each value is one step past its limit: 100 > 99, 250 > 249, 256 > 255, 0 and 100001 just
	// outside 1..100000, and 4294967295 just above the int range.
	const struct {
		std::string arg;
		std::string message;
	} cases[] = {
		{ "--mysql-host=" + std::string(100, 'h'),
		  "voduvuzazozovartcp: --mysql-host= value is longer than 99 characters\n" },
		{ "--csv-file=" + std::string(250, 'f'),
		  "voduvuzazozovartcp: --csv-file= value is longer than 249 characters\n" },
		{ "--mysql-port=4294967295",
		  "voduvuzazozovartcp: --mysql-port= value is outside the range "
		  "-2147483648 to 2147483647\n" },
		{ "--max-workers=0",
		  "voduvuzazozovartcp: --max-workers= value is not a number from "
		  "1 to 100000\n" },
		{ "--max-per-source=100001",
		  "voduvuzazozovartcp: --max-per-source= value is not a number from "
		  "1 to 100000\n" },
		{ "--listen=" + std::string(256, 'a'),
		  "voduvuzazozovartcp: --listen= value is longer than 255 characters\n" },
		{ "--proxy-from=10.0.0.5,balancer",
		  "voduvuzazozovartcp: --proxy-from= entry \"balancer\" is not an "
		  "address or a prefix\n" },
	};
	for (const auto &c : cases) {
		ServiceProcess bad = startService({ c.arg }, false);
		int status = waitService(&bad, 5000);
		ASSERT_TRUE(WIFEXITED(status)) << c.arg;
		EXPECT_EQ(WEXITSTATUS(status), 6) << c.arg;
		// A rejected option must stop the start before any banner is written.
		EXPECT_EQ(readFile(bad.out), "") << c.arg;
		EXPECT_EQ(readFile(bad.err), c.message);
		stopService(&bad);
	}
}

TEST_F(Service, ValidMessageGivesDumpReportAndRecordLine)
{
	sp = startService({});
	InverterReading r = sampleReading();
	std::vector<unsigned char> m = messageFor(r);
	time_t before = time(nullptr);
	std::string console = exchange(m, "AC3 P   : 903 W \n2");
	waitForText(sp.out, ",903\n", 5000);
	console = outAfterStart();
	time_t after = time(nullptr);

	expectAcceptLines(&console);
	std::string stamp = reportStamp(console);
	ASSERT_FALSE(stamp.empty()) << console;
	// The report's stamp must lie between the clock read before the send and after it.
	EXPECT_GE(stamp, utcStamp(before));
	EXPECT_LE(stamp, utcStamp(after));
	EXPECT_EQ(console, "client: received bytes 143 \n" + hexDumpText(m) +
	    reportText(r, stamp));
	EXPECT_EQ(err(), "");
}

TEST_F(Service, LengthBoundaryAndCap)
{
	sp = startService({});
	InverterReading r = sampleReading();
	const struct {
		size_t sent;
		int received;
		bool processed;
	} cases[] = {
		{ 0, 0, false },
		{ 1, 1, false },
		{ 142, 142, false },
		{ 143, 143, true },
		{ 144, 144, true },
		{ 511, 511, true },
		{ 700, 511, true },
	};
	for (const auto &c : cases) {
		std::vector<unsigned char> m = messageFor(r, c.sent);
		// Each case waits for the last line its kind of outcome prints: the record line or the
		// refusal.
		std::string end = c.processed ? ",903\n" : "Do not process.\n";
		std::string console = exchange(m, end);
		expectAcceptLines(&console);
		std::string head = "client: received bytes " +
		    std::to_string(c.received) + " \n";
		if (!c.processed) {
			EXPECT_EQ(console, head + "Message to short? Do not process.\n")
			    << c.sent;
			continue;
		}
		// The expected dump covers only the bytes received; for 700 sent that is the first 511.
		m.resize(c.received);
		EXPECT_EQ(console.substr(0, head.size() + hexDumpText(m).size()),
		    head + hexDumpText(m)) << c.sent;
		// Even a message longer than 143 bytes yields exactly one report.
		EXPECT_EQ(countText(console, "Serial  : INV-0001     \n"), 1u);
	}
}

TEST_F(Service, WrongHeaderIsDumpedAndSkipped)
{
	sp = startService({});
	std::vector<unsigned char> m = messageFor(sampleReading());
	// Changing the fourth byte breaks the header the service expects, 68 81 41 B0.
	m[3] = 0xB1;
	std::string console = exchange(m, "Skip message");
	expectAcceptLines(&console);
	EXPECT_EQ(console, "client: received bytes 143 \n" + hexDumpText(m) +
	    "Header does not match hex: 68 81 41 B0\nSkip message");
}

TEST_F(Service, SilentKeepsTheDumpOnly)
{
	sp = startService({ "--silent" });
	std::vector<unsigned char> m = messageFor(sampleReading());
	// With --silent no report follows, so the dump itself is the last text to wait for.
	std::string console = exchange(m, hexDumpText(m));
	waitForWorkers();
	console = outAfterStart();
	expectAcceptLines(&console);
	EXPECT_EQ(console, "client: received bytes 143 \n" + hexDumpText(m));
}

TEST_F(Service, MessageSplitOverSegmentsIsJoined)
{
	sp = startService({});
	InverterReading r = sampleReading();
	std::vector<unsigned char> m = messageFor(r);
	int fd = connectService();
	ASSERT_NE(fd, -1);
	// 143 bytes go as 50, 50 and 43 with 200 ms gaps, and the service must join them into one
	// 143-byte message.
	for (size_t off = 0; off < m.size(); off += 50) {
		size_t n = std::min<size_t>(50, m.size() - off);
		ASSERT_EQ(send(fd, m.data() + off, n, MSG_NOSIGNAL), (ssize_t)n);
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
	}
	ASSERT_TRUE(waitForText(sp.out, ",903\n", 10000));
	close(fd);
	EXPECT_EQ(countText(out(), "client: received bytes 143 \n"), 1u);
	EXPECT_EQ(countText(out(), "Serial  : INV-0001     \n"), 1u);
}

TEST_F(Service, BurstOfConnectionsLeavesNoZombie)
{
	sp = startService({ "--silent" });
	std::vector<unsigned char> m = messageFor(sampleReading());
	const int burst = 60;
	for (int i = 0; i < burst; i++)
		ASSERT_TRUE(sendBlock(m));
	// Waits until all 60 connections have been logged before counting children.
	ASSERT_TRUE(waitForText(sp.out, "client: received bytes 143 \n", 20000, burst));
	waitForWorkers();
	EXPECT_EQ(zombieChildren(sp.pid), 0);
	EXPECT_TRUE(childrenOf(sp.pid).empty());
	/* every listener line appears once: none is repeated by a worker */
	EXPECT_EQ(countText(out(), "Socket opened"), 1u);
	EXPECT_EQ(countText(out(), READY_LINE), 1u);
	EXPECT_EQ(countText(out(), "Socket accepted"), (size_t)burst);
	EXPECT_EQ(countText(out(), "server: get connection from"), (size_t)burst);
}

/* A worker that cannot be created is reported, and its connection reset:
 * the peer sees the reset at its send, or at its receive after it. */
TEST_F(Service, FailedForkIsReported)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to drop to a user with a process limit";
	sp = startService({}, true, true);
	int fd = connectService();
	ASSERT_NE(fd, -1);
	std::vector<unsigned char> m = messageFor(sampleReading());
	ssize_t sent = send(fd, m.data(), m.size(), MSG_NOSIGNAL);
	// The reset can surface at send, as ECONNRESET or EPIPE, with MSG_NOSIGNAL keeping EPIPE from
	// raising SIGPIPE; otherwise it surfaces at the following recv.
	if (sent == -1) {
		EXPECT_TRUE(errno == ECONNRESET || errno == EPIPE) << strerror(errno);
	} else {
		EXPECT_EQ(sent, (ssize_t)m.size());
		char c;
		EXPECT_EQ(recv(fd, &c, 1, 0), -1);
		EXPECT_EQ(errno, ECONNRESET) << strerror(errno);
	}
	close(fd);
	ASSERT_TRUE(waitForText(sp.err, "fork: Resource temporarily unavailable\n", 5000));
	std::string console = outAfterStart();
	expectAcceptLines(&console);
	// Only the accept lines appear, with no "received bytes" line, since no worker ran.
	EXPECT_EQ(console, "");
}

/* A port held by another live listener: the bind fails with status 4. */
TEST_F(Service, PortInUseFailsWithStatus4)
{
	int holder = socket(AF_INET6, SOCK_STREAM, 0);
	// With IPV6_V6ONLY off, this one socket holds port 8989 for IPv4 peers as well.
	int off = 0;
	setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
	struct sockaddr_in6 sin6{};
	sin6.sin6_family = AF_INET6;
	sin6.sin6_port = htons(8989);
	sin6.sin6_addr = in6addr_any;
	ASSERT_EQ(bind(holder, (struct sockaddr *)&sin6, sizeof sin6), 0);
	ASSERT_EQ(listen(holder, 1), 0);

	sp = startService({}, false);
	int status = waitService(&sp, 5000);
	close(holder);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 4);
	EXPECT_EQ(err(), "bind: Address already in use\n");
	// The banner and "Socket opened" are printed before the bind fails; the ready line never is.
	EXPECT_EQ(out(), BANNER_PLAIN + "Socket opened 3\n");
}

/* Connections whose local port is 8989 (hex 231D) in the state TIME_WAIT
 * (06), from the kernel's tables of this namespace. */
int
timeWaitsOnServicePort(void)
{
	int n = 0;

	for (const char *table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
		std::istringstream in(readFile(table));
		std::string line, slot, local, remote, state;
		// The first line of each table is a header and is skipped.
		std::getline(in, line);
		// Each row is read as its slot, local address, remote address and state, and the rest of
		// the line is then discarded.
		while (in >> slot >> local >> remote >> state) {
			// Local addresses end in ":PORT" in hex, in the IPv4 and IPv6 tables alike; 8989 is
			// 231D.
			n += local.size() > 5 &&
			    local.substr(local.size() - 5) == ":231D" &&
			    state == "06";
			std::getline(in, line);
		}
	}
	return n;
}

/* The service closes first, so its side of each connection lingers in
 * TIME_WAIT; a restart must bind all the same, at once. */
TEST_F(Service, RestartBindsWhileConnectionsLinger)
{
	sp = startService({ "--silent" });
	std::vector<unsigned char> m = messageFor(sampleReading());
	for (int i = 0; i < 5; i++) {
		int fd = connectService();
		ASSERT_NE(fd, -1);
		ASSERT_EQ(send(fd, m.data(), m.size(), 0), (ssize_t)m.size());
		char c;
		// recv returning 0 shows that the worker closed first, which leaves the service side in
		// TIME_WAIT.
		EXPECT_EQ(recv(fd, &c, 1, 0), 0);	/* closed by the worker */
		close(fd);
	}
	stopService(&sp);
	// Without a lingering connection the restart below would prove nothing.
	ASSERT_GT(timeWaitsOnServicePort(), 0) << "no connection lingers";

	auto start = std::chrono::steady_clock::now();
	sp = startService({});
	// A restart must bind at once, not wait for the lingering connections to expire.
	EXPECT_LT(std::chrono::steady_clock::now() - start,
	    std::chrono::seconds(5));
	EXPECT_NE(out().find(READY_LINE), std::string::npos) << err();
	EXPECT_EQ(err(), "");
	EXPECT_TRUE(sendBlock(m));
	EXPECT_TRUE(waitForText(sp.out, ",903\n", 10000));
}

/* Peers that stall are cut off 60 seconds after the accept; a peer that
 * sends meanwhile is served at once. */
TEST_F(Service, StalledPeersTimeOut)
{
	sp = startService({});
	int silent = connectService();
	int partial = connectService();
	ASSERT_NE(silent, -1);
	ASSERT_NE(partial, -1);
	// Five bytes, the header and one more, then a stall, so this peer stays short of a message.
	ASSERT_EQ(send(partial, "\x68\x81\x41\xB0\x00", 5, 0), 5);

	InverterReading r = sampleReading();
	// A third peer is served while both stalled peers still hold their connections.
	ASSERT_TRUE(sendBlock(messageFor(r)));
	ASSERT_TRUE(waitForText(sp.out, ",903\n", 10000));

	auto start = std::chrono::steady_clock::now();
	ASSERT_TRUE(waitForText(sp.err, "recv: Connection timed out\n", 75000));
	ASSERT_TRUE(waitForText(sp.out, "client: received bytes 5 \n"
	    "Message to short? Do not process.\n", 10000));
	auto waited = std::chrono::steady_clock::now() - start;
	// The stopwatch starts after the third exchange, later than the accepts the 60-second cut-off
	// counts from, so only more than 45 seconds is required.
	EXPECT_GT(waited, std::chrono::seconds(45));
	// Standard error holds exactly one timeout line, while the 5-byte peer is reported on the
	// console as too short.
	EXPECT_EQ(err(), "recv: Connection timed out\n");
	close(silent);
	close(partial);
}

} // namespace
