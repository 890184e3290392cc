/*
 * The listener against what a long-running service meets: the states a
 * parent leaves it in, floods of idle peers, running out of descriptors,
 * both address families, a stop while a message is on its way.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "support/load.h"
#include "support/messages.h"
#include "support/peer.h"
#include "support/service_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class Listener : public ServiceFixture {
protected:
	/* n connections from source that send nothing */
	void openIdlePeers(int n, const std::string &source)
	{
		for (int i = 0; i < n; i++) {
			int fd = connectServiceFrom(source);
			ASSERT_NE(fd, -1) << source << " " << i;
			peers.push_back(fd);
		}
	}

	/* Polls until pid has exactly n children. */
	bool waitForChildren(size_t n, int timeout_ms = 10000)
	{
		for (int waited = 0; childrenOf(sp.pid).size() != n; waited += 10) {
			if (waited > timeout_ms)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return true;
	}
};

/* Listener and workers' CPU time of pid so far, in milliseconds. */
long
cpuMs(pid_t pid)
{
	std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
	size_t paren = stat.rfind(')');
	unsigned long utime = 0, stime = 0;

	sscanf(stat.c_str() + paren + 2,
	    "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
	    &stime);
	return (long)((utime + stime) * 1000 / (unsigned long)sysconf(_SC_CLK_TCK));
}

std::string
descriptorTarget(pid_t pid, int fd)
{
	char path[64], target[256];
	snprintf(path, sizeof path, "/proc/%d/fd/%d", (int)pid, fd);
	ssize_t n = readlink(path, target, sizeof target - 1);
	return n < 0 ? "" : std::string(target, (size_t)n);
}

/*
 * A parent may leave SIGCHLD blocked or ignored. Blocked, no worker was
 * reaped; ignored, the kernel reaps them unseen and the listener's count
 * of live workers never drops, so the third message of this test would
 * wait for ever at a cap of two.
 */
TEST_F(Listener, InheritedSignalStateLeavesNoZombie)
{
	for (bool blocked : { true, false }) {
		StartConditions c;
		c.sigchldBlocked = blocked;
		c.sigchldIgnored = !blocked;
		sp = startService({ "--silent", "--max-workers=2" }, c);
		std::vector<unsigned char> m = messageFor(sampleReading());
		for (int i = 0; i < 5; i++)
			EXPECT_TRUE(sendAndAwaitClose(m)) << blocked << " " << i;
		EXPECT_TRUE(waitForNoChildren(sp.pid, 5000)) << blocked;
		EXPECT_EQ(zombieChildren(sp.pid), 0);
		EXPECT_EQ(countText(out(), "client: received bytes 143 \n"), 5u);
		stopService(&sp);
	}
}

/*
 * With standard output (or all three) closed, the listening socket or a
 * client's would become descriptor 1, and the console lines would go to a
 * peer. They are opened on /dev/null first.
 */
TEST_F(Listener, ClosedStandardDescriptorsAreNeverSockets)
{
	const std::vector<int> cases[] = { { 1 }, { 0, 1, 2 } };
	for (const auto &closed : cases) {
		StartConditions c;
		c.closed = closed;
		c.waitReady = false;
		sp = startService({ "--csv-file=" + csv }, c);
		ASSERT_TRUE(waitListening(10000));
		for (int fd = 0; fd <= 2; fd++) {
			bool wasClosed = std::find(closed.begin(), closed.end(), fd) !=
			    closed.end();
			if (wasClosed) {
				EXPECT_EQ(descriptorTarget(sp.pid, fd), "/dev/null")
				    << fd;
			}
		}
		EXPECT_EQ(descriptorTarget(sp.pid, 3).rfind("socket:", 0), 0u);

		int fd = connectService();
		ASSERT_NE(fd, -1);
		std::vector<unsigned char> m = messageFor(sampleReading());
		ASSERT_EQ(send(fd, m.data(), m.size(), MSG_NOSIGNAL), (ssize_t)m.size());
		char buf[64];
		EXPECT_EQ(recv(fd, buf, sizeof buf, 0), 0);	/* nothing comes back */
		close(fd);
		EXPECT_TRUE(waitForText(csv, ",903\n", 5000));
		EXPECT_EQ(kill(sp.pid, 0), 0);
		stopService(&sp);
		unlink(csv.c_str());
	}
}

/*
 * Out of descriptors with connections in the queue, accept fails at once
 * every time it is called. The listener pauses instead of spinning,
 * reports once a second, and serves again when descriptors are free.
 */
TEST_F(Listener, DescriptorShortageIsThrottled)
{
	StartConditions c;
	/* the standard streams and the socket, and one more: the room keeps
	 * descriptors to accept with under any limit but one this low */
	c.maxFiles = 5;
	sp = startService({ "--csv-file=" + csv, "--max-per-source=1" }, c);
	/* one worker; the room takes the one descriptor left; the rest stay
	 * in the kernel's queue */
	openIdlePeers(30, "127.0.0.2");
	ASSERT_TRUE(waitForText(sp.err, "accept: Too many open files\n", 5000));

	long before = cpuMs(sp.pid);
	std::this_thread::sleep_for(std::chrono::milliseconds(3500));
	long spent = cpuMs(sp.pid) - before;
	EXPECT_LT(spent, 300) << "listener CPU in 3.5 s of shortage";
	std::string e = err();
	size_t lines = countText(e, "accept: Too many open files");
	EXPECT_GE(lines, 3u) << e;
	EXPECT_LE(lines, 6u) << e;
	EXPECT_NE(e.find(" times since the last report)\n"), std::string::npos) << e;

	closePeers();
	InverterReading r = sampleReading();
	EXPECT_TRUE(sendAndAwaitClose(messageFor(r)));
	EXPECT_TRUE(waitForText(csv, ",903\n", 5000));
	EXPECT_TRUE(waitForText(sp.out, "Message to short? Do not process.\n",
	    10000, 30));
}

/*
 * 200 idle connections from one address hold its 32 workers; the rest wait
 * without one. A message from another address is served at once.
 */
TEST_F(Listener, IdleFloodFromOneAddressDelaysNoOther)
{
	sp = startService({ "--silent", "--csv-file=" + csv });
	openIdlePeers(200, "127.0.0.2");
	ASSERT_TRUE(waitForText(sp.out, "server: get connection from 127.0.0.2\n",
	    10000, 200));
	EXPECT_TRUE(waitForChildren(32));

	InverterReading r = sampleReading();
	auto start = Clock::now();
	EXPECT_TRUE(sendAndAwaitClose(messageFor(r), "127.0.0.3"));
	/* at once, not after an idle peer's 60 s; the margin is for a loaded
	 * machine */
	EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
	EXPECT_TRUE(waitForText(csv, ",903\n", 1000));
	EXPECT_TRUE(waitForChildren(32));
	closePeers();
	EXPECT_TRUE(waitForText(sp.out, "Message to short? Do not process.\n",
	    10000, 200));
}

/* A site behind one NAT address sends all at once: every reading is
 * stored, the ones over the cap a little later. */
TEST_F(Listener, BurstFromOneAddressIsAllStoredLater)
{
	sp = startService({ "--silent", "--csv-file=" + csv,
	    "--max-per-source=4" });
	std::vector<InverterReading> readings = distinctReadings(200, "NAT-");
	std::atomic<bool> done{ false };
	size_t most = 0;
	std::thread watch([&] {
		while (!done) {
			most = std::max(most, childrenOf(sp.pid).size());
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	});
	EXPECT_EQ(sendConcurrently(messagesFor(readings), 200, "127.0.0.2"), 200);
	done = true;
	watch.join();
	EXPECT_LE(most, 4u);
	EXPECT_TRUE(waitForNoChildren(sp.pid, 10000));
	EXPECT_EQ(checkCsvLines(readFile(csv), readings), "");
	EXPECT_EQ(err(), "");
}

/*
 * Idle peers from many addresses, each within its own cap, fill the global
 * cap: no more workers start, and readings sent meanwhile wait in the
 * kernel's queue until the flood ends. Then every one is stored.
 */
TEST_F(Listener, GlobalCapHoldsAndQueuedReadingsAreStoredAfter)
{
	sp = startService({ "--silent", "--csv-file=" + csv, "--max-workers=20",
	    "--max-per-source=2" });
	for (int a = 2; a < 22; a++)
		openIdlePeers(2, "127.0.0." + std::to_string(a));
	EXPECT_TRUE(waitForChildren(20));

	std::vector<InverterReading> readings = distinctReadings(30, "Q-");
	std::atomic<int> delivered{ -1 };
	std::thread senders([&] {
		delivered = sendConcurrently(messagesFor(readings), 30);
	});
	std::this_thread::sleep_for(std::chrono::seconds(1));
	EXPECT_EQ(childrenOf(sp.pid).size(), 20u);
	EXPECT_EQ(readFile(csv), "");
	closePeers();
	senders.join();
	EXPECT_EQ(delivered, 30);
	EXPECT_TRUE(waitForNoChildren(sp.pid, 10000));
	EXPECT_EQ(checkCsvLines(readFile(csv), readings), "");
	EXPECT_EQ(err(), "");
}

/* Both families on one socket: IPv6 peers as they are, IPv4 peers in
 * dotted form. */
TEST_F(Listener, BothFamiliesReachTheWildcardSocket)
{
	sp = startService({ "--csv-file=" + csv });
	InverterReading r = sampleReading();
	EXPECT_TRUE(sendAndAwaitClose(messageFor(r), "::1"));
	EXPECT_TRUE(sendAndAwaitClose(messageFor(r), "127.0.0.1"));
	EXPECT_TRUE(waitForText(csv, ",903\n", 5000, 2));
	EXPECT_EQ(countText(out(), "server: get connection from ::1\n"), 1u);
	EXPECT_EQ(countText(out(), "server: get connection from 127.0.0.1\n"), 1u);
	EXPECT_EQ(countText(out(), "::ffff:"), 0u);
}

TEST_F(Listener, ListenBindsOneAddressOnly)
{
	const struct {
		std::string address;
		std::string reached;
		std::vector<std::string> refused;
	} cases[] = {
		{ "127.0.0.2", "127.0.0.2", { "127.0.0.1", "::1" } },
		{ "::1", "::1", { "127.0.0.1" } },
	};
	for (const auto &c : cases) {
		sp = startService({ "--listen=" + c.address });
		ASSERT_NE(out().find(READY_LINE), std::string::npos)
		    << c.address << err();
		int fd = connectServiceFrom("", c.reached);
		EXPECT_NE(fd, -1) << c.address;
		close(fd);
		for (const auto &other : c.refused)
			EXPECT_EQ(connectServiceFrom("", other), -1)
			    << c.address << " reached over " << other;
		stopService(&sp);
	}

	const struct {
		std::string address;
		int status;
		std::string error;
	} bad[] = {
		{ "192.0.2.1", 4, "bind: Cannot assign requested address\n" },
		{ "no-such-host.invalid", 2, "getaddrinfo: " },
	};
	for (const auto &b : bad) {
		sp = startService({ "--listen=" + b.address }, false);
		int status = waitService(&sp, 20000);
		ASSERT_TRUE(WIFEXITED(status)) << b.address;
		EXPECT_EQ(WEXITSTATUS(status), b.status) << b.address;
		EXPECT_EQ(err().rfind(b.error, 0), 0u) << err();
		stopService(&sp);
	}
}

/*
 * An id is the inverter's bytes: on the console its control and high
 * bytes are written as \xNN, so it cannot forge a line; the CSV file keeps
 * them as they are.
 */
TEST_F(Listener, IdControlBytesCannotForgeConsoleLines)
{
	sp = startService({ "--csv-file=" + csv });
	InverterReading r = readingWithId("X\nSkip message\r");
	ASSERT_TRUE(sendAndAwaitClose(messageFor(r)));
	ASSERT_TRUE(waitForText(sp.out, "Opened file for appending\n", 5000));
	std::string console = out();
	std::string stamp = reportStamp(console);
	std::string shown = "X\\x0ASkip message\\x0D";

	EXPECT_NE(console.find("Serial  : " + shown + "     \n"),
	    std::string::npos) << console;
	std::string line = recordLineFor(r, stamp);
	std::string quoted = "\"X\nSkip message\r\"";
	ASSERT_NE(line.find(quoted), std::string::npos);
	std::string consoleLine = line;
	consoleLine.replace(consoleLine.find(quoted), quoted.size(), shown);
	EXPECT_NE(console.find("\n" + consoleLine), std::string::npos) << console;
	EXPECT_EQ(countText(console, "\nSkip message"), 0u);
	EXPECT_EQ(countText(console, "\r"), 0u);
	EXPECT_EQ(readFile(csv), line);

	r = readingWithId("\x1b[2J\x7f\xe9");
	ASSERT_TRUE(sendAndAwaitClose(messageFor(r)));
	ASSERT_TRUE(waitForText(sp.out, "Serial  : \\x1B[2J\\x7F\\xE9     \n", 5000));
	EXPECT_EQ(countText(out(), "\x1b"), 0u);
}

/*
 * SIGTERM while a peer is half-way through its message: the listener stops
 * taking connections, the worker gets the rest and stores it, and the
 * service says it stopped and ends with status 0.
 */
TEST_F(Listener, StopWaitsForAMessageOnItsWay)
{
	sp = startService({ "--csv-file=" + csv });
	InverterReading r = sampleReading();
	std::vector<unsigned char> m = messageFor(r);
	int fd = connectService();
	ASSERT_NE(fd, -1);
	ASSERT_EQ(send(fd, m.data(), 70, MSG_NOSIGNAL), 70);
	ASSERT_TRUE(waitForText(sp.out, "server: get connection from", 5000));

	ASSERT_EQ(kill(sp.pid, SIGTERM), 0);
	for (int i = 0; i < 200 && waitListening(0); i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_FALSE(waitListening(0));
	EXPECT_EQ(connectService(), -1);
	EXPECT_EQ(waitService(&sp, 300), -1) << "ended before the message";

	ASSERT_EQ(send(fd, m.data() + 70, m.size() - 70, MSG_NOSIGNAL),
	    (ssize_t)m.size() - 70);
	shutdown(fd, SHUT_WR);
	int status = waitService(&sp, 10000);
	close(fd);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	EXPECT_EQ(readFile(csv), recordLineFor(r, reportStamp(out())));
	/* the worker's lines are out before the listener's last one */
	const std::string end = "Opened file for appending\nserver: stopped\n";
	std::string console = out();
	ASSERT_GE(console.size(), end.size());
	EXPECT_EQ(console.substr(console.size() - end.size()), end);
	EXPECT_EQ(err(), "");
}

} // namespace
