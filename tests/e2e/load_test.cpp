/*
 * The real binary under load and under faults: many connections at once,
 * hostile peers among ordinary ones, the database server and the CSV
 * directory going away in the middle of a run.
 * One MariaDB server serves the whole executable in its own namespace.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/database_fixture.h"
#include "support/load.h"
#include "support/messages.h"
#include "support/peer.h"

namespace {

const char OPENED[] = "Opened file for appending\n";

/* Lines of the console after the start-up lines that no worker or
 * listener prints by itself: with --silent these are the database
 * output's failure reports. */
int
foreignLines(const std::string &console)
{
	static const char *const own[] = {
		"Socket accepted ", "server: get connection from ",
		"client: received bytes ", "Opened file for appending",
		"Message to short? Do not process.",
		"client: 189 bytes after the first 511 discarded",
	};
	size_t ready = console.find(READY_LINE);
	std::istringstream in(ready == std::string::npos ? console :
	    console.substr(ready + READY_LINE.size()));
	std::string line;
	int n = 0;

	while (std::getline(in, line)) {
		bool known = line.empty() ||
		    line.find_first_not_of("0123456789ABCDEF ") == std::string::npos;
		for (const char *p : own)
			known = known || line.rfind(p, 0) == 0;
		n += !known;
	}
	return n;
}

class Load : public ServiceWithDatabase {};

TEST_F(Load, FiveHundredMessagesWith64InFlight)
{
	/* In the sanitized build the listener's memory would also count the
	 * sanitizer's stack for use-after-return checks, whose pages are
	 * touched one by one as calls rotate through it: left out here, so
	 * that what is compared is the listener's own memory. */
	setenv("ASAN_OPTIONS", "detect_stack_use_after_return=0", 1);
	sp = startService(serviceDbOptions({ "--silent",
	    "--csv-file=" + csv }));
	unsetenv("ASAN_OPTIONS");
	std::vector<InverterReading> warmUp = distinctReadings(64, "W");
	std::vector<InverterReading> readings = distinctReadings(500, "M");

	/* the listener's memory is compared once its buffers are in use */
	ASSERT_EQ(sendConcurrently(messagesFor(warmUp), 64), 64);
	ASSERT_TRUE(waitForNoChildren(sp.pid, 30000));
	long rssBefore = residentKb(sp.pid);
	int fdsBefore = openDescriptors(sp.pid);

	EXPECT_EQ(sendConcurrently(messagesFor(readings), 64), 500);
	ASSERT_TRUE(waitForNoChildren(sp.pid, 60000));
	EXPECT_EQ(zombieChildren(sp.pid), 0);
	long rssAfter = residentKb(sp.pid);

	EXPECT_EQ(checkCsvLines(readFile(csv), joined(warmUp, readings)), "");
	EXPECT_EQ(checkRows(conn, joined(warmUp, readings)), "");
	EXPECT_EQ(countText(out(), OPENED), 564u);
	EXPECT_EQ(err(), "");
	EXPECT_EQ(openDescriptors(sp.pid), fdsBefore);
	EXPECT_LE(rssAfter, rssBefore + 64) << "before " << rssBefore << " kB";
}

/* Peers that close at once, send a single byte, send more than the 511
 * bytes a worker reads, or send a message in pieces with pauses, all among
 * ordinary traffic: each gets what the service documents for it, and the
 * ordinary messages are all stored. */
TEST_F(Load, HostilePeersAmongOrdinaryTraffic)
{
	sp = startService(serviceDbOptions({ "--silent",
	    "--csv-file=" + csv }));
	std::vector<InverterReading> ordinary = distinctReadings(100, "O");
	std::vector<InverterReading> oversized = distinctReadings(10, "X");
	std::vector<InverterReading> pieces = distinctReadings(10, "P");
	const int quitters = 10, single = 10;

	std::vector<std::thread> peers;
	for (int i = 0; i < quitters; i++)
		peers.emplace_back([] {
			int fd = connectService();
			if (fd != -1)
				close(fd);
		});
	for (int i = 0; i < single; i++)
		peers.emplace_back([] {
			sendBlock(std::vector<unsigned char>{ 0x68 });
		});
	for (const auto &r : oversized)
		peers.emplace_back([r] {
			/* the worker reads the 189 bytes past its 511 and
			 * drops them, so that the close is an orderly one */
			struct timeval tv = { 30, 0 };
			std::vector<unsigned char> m = messageFor(r, 700);
			int fd = connectService();
			setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
			send(fd, m.data(), m.size(), MSG_NOSIGNAL);
			char c;
			recv(fd, &c, 1, 0);
			close(fd);
		});
	for (const auto &r : pieces)
		peers.emplace_back([r] {
			std::vector<unsigned char> m = messageFor(r);
			int fd = connectService();
			for (size_t off = 0; off < m.size(); off += 40) {
				size_t n = std::min<size_t>(40, m.size() - off);
				send(fd, m.data() + off, n, MSG_NOSIGNAL);
				std::this_thread::sleep_for(
				    std::chrono::milliseconds(150));
			}
			close(fd);
		});
	EXPECT_EQ(sendConcurrently(messagesFor(ordinary), 8), 100);
	for (auto &p : peers)
		p.join();
	ASSERT_TRUE(waitForNoChildren(sp.pid, 30000));

	std::vector<InverterReading> stored =
	    joined(joined(ordinary, oversized), pieces);
	EXPECT_EQ(checkCsvLines(readFile(csv), stored), "");
	EXPECT_EQ(checkRows(conn, stored), "");
	std::string console = out();
	EXPECT_EQ(countText(console, "client: received bytes 0 \n"), (size_t)quitters);
	EXPECT_EQ(countText(console, "client: received bytes 1 \n"), (size_t)single);
	EXPECT_EQ(countText(console, "client: received bytes 511 \n"), 10u);
	EXPECT_EQ(countText(console, "client: 189 bytes after the first 511 "
	    "discarded\n"), 10u);
	EXPECT_EQ(countText(console, "client: received bytes 143 \n"), 110u);
	EXPECT_EQ(countText(console, "Message to short? Do not process.\n"),
	    (size_t)(quitters + single));
	EXPECT_EQ(foreignLines(console), 0) << console;
	EXPECT_EQ(err(), "");
}

/*
 * The database server shuts down while messages flow and comes back on the
 * same data directory. Console and CSV never stop; every message either
 * gets its row or a failure report; once the server is back, rows land
 * again from the same service process.
 */
TEST_F(Load, DatabaseServerStopsAndComesBack)
{
	sp = startService(serviceDbOptions({ "--silent",
	    "--csv-file=" + csv }));
	pid_t listener = sp.pid;
	std::vector<InverterReading> during = distinctReadings(60, "U");
	std::vector<InverterReading> down = distinctReadings(20, "D");
	std::vector<InverterReading> back = distinctReadings(20, "B");

	int sentDuring = 0;
	std::thread flow([&] {
		sentDuring = sendPaced(messagesFor(during), 20);
	});
	for (int i = 0; i < 1000 && rowCount() < 15; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	stopServer();
	flow.join();
	EXPECT_EQ(sentDuring, 60);

	EXPECT_EQ(sendConcurrently(messagesFor(down), 4), 20);
	ASSERT_TRUE(waitForNoChildren(sp.pid, 30000));
	int errorsWhileDown = (int)countText(err(), "\n") + foreignLines(out());

	ASSERT_NO_FATAL_FAILURE(startServer());
	EXPECT_EQ(sendConcurrently(messagesFor(back), 4), 20);
	ASSERT_TRUE(waitForNoChildren(sp.pid, 30000));

	std::vector<InverterReading> all = joined(joined(during, down), back);
	EXPECT_EQ(checkCsvLines(readFile(csv), all), "");
	EXPECT_EQ(countText(out(), OPENED), 100u);
	/* rows for every message after the return; some before the stop */
	EXPECT_EQ(checkRows(conn, back, during), "");
	long rows = (long)rowCount();
	/* the stop cut the run in two */
	EXPECT_GE(rows, 15 + 20);
	EXPECT_LT(rows, 60 + 20);
	/* the errors came while the server was away, one per lost row */
	int errors = (int)countText(err(), "\n") + foreignLines(out());
	EXPECT_EQ(errors, errorsWhileDown);
	EXPECT_GE(errorsWhileDown, 20);
	EXPECT_GE(rows + errors, 100) << err() << out();
	EXPECT_EQ(sp.pid, listener);
	EXPECT_EQ(countText(out(), READY_LINE), 1u);
}

TEST_F(Load, CsvDirectoryRemovedDuringARun)
{
	std::string sub = dir + "/csv";
	ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
	sp = startService(serviceDbOptions({ "--silent",
	    "--csv-file=" + sub + "/readings.csv" }));
	std::vector<InverterReading> during = distinctReadings(60, "U");
	std::vector<InverterReading> after = distinctReadings(20, "A");

	int sentDuring = 0;
	std::thread flow([&] {
		sentDuring = sendPaced(messagesFor(during), 20);
	});
	for (int i = 0; i < 1000 && countText(readFile(sub + "/readings.csv"),
	    "\n") < 15; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	removeTree(sub);
	flow.join();
	EXPECT_EQ(sentDuring, 60);
	EXPECT_EQ(sendConcurrently(messagesFor(after), 4), 20);
	ASSERT_TRUE(waitForNoChildren(sp.pid, 30000));

	EXPECT_EQ(checkRows(conn, joined(during, after)), "");
	size_t opened = countText(out(), OPENED);
	size_t failed = countText(err(), "fopen: No such file or directory\n");
	/* the removal cut the run in two */
	EXPECT_GE(opened, 15u);
	EXPECT_LT(opened, 60u);
	EXPECT_GE(failed, 20u);
	EXPECT_EQ(opened + failed, 80u);
	EXPECT_EQ(countText(err(), "\n"), failed) << err();
}

} // namespace
