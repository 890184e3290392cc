/*
 * Peers that connect and never send hold a worker each until the receive
 * time-out, 60 seconds after the accept, which the service takes no option
 * to shorten; those over their address's cap of workers wait as long
 * without one. This executable is a test of its own so that the wait runs
 * beside the other tests.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/database_fixture.h"
#include "support/load.h"
#include "support/messages.h"
#include "support/peer.h"

namespace {

using Clock = std::chrono::steady_clock;

class Idle : public ServiceWithDatabase {};

TEST_F(Idle, SilentPeersTimeOutWhileOrdinaryMessagesFlow)
{
	sp = startService(serviceDbOptions({ "--silent", "--csv-file=" + csv }));

	const int idle = 100;
	auto opened = Clock::now();
	for (int i = 0; i < idle; i++) {
		int fd = connectService();
		ASSERT_NE(fd, -1);
		peers.push_back(fd);
	}
	/* 32 of them, the cap for one address, hold a worker; the rest wait */
	const size_t perSource = 32;
	for (int i = 0; i < 1000 && childrenOf(sp.pid).size() < perSource; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_EQ(childrenOf(sp.pid).size(), perSource);

	/* ordinary traffic from another address over most of the wait, each
	 * batch served at once */
	std::vector<InverterReading> readings;
	for (int batch = 0; batch < 5; batch++) {
		std::vector<InverterReading> some =
		    distinctReadings(20, "B" + std::to_string(batch) + "-");
		auto sent = Clock::now();
		EXPECT_EQ(sendConcurrently(messagesFor(some), 8, "127.0.0.2"), 20);
		EXPECT_LT(Clock::now() - sent, std::chrono::seconds(10));
		readings.insert(readings.end(), some.begin(), some.end());
		std::this_thread::sleep_for(std::chrono::seconds(6));
	}
	ASSERT_LT(Clock::now() - opened, std::chrono::seconds(58));
	EXPECT_EQ(checkCsvLines(readFile(csv), readings), "");
	EXPECT_EQ(checkRows(conn, readings), "");
	EXPECT_EQ(readFile(sp.err), "");

	/* every silent peer sees its worker close the connection */
	struct timeval tv = { 1, 0 };
	for (int fd : peers) {
		setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
		char c;
		ssize_t n = -1;
		while (n == -1 && Clock::now() - opened < std::chrono::seconds(80))
			n = recv(fd, &c, 1, 0);
		EXPECT_EQ(n, 0);
	}
	auto waited = Clock::now() - opened;
	EXPECT_GE(waited, std::chrono::seconds(59));
	EXPECT_LE(waited, std::chrono::seconds(75));
	EXPECT_TRUE(waitForNoChildren(sp.pid, 10000));
	EXPECT_EQ(zombieChildren(sp.pid), 0);
	/* a worker's time-out, or the listener's for one still waiting (which
	 * of the two depends on which deadline is seen first at the end) */
	std::string err = readFile(sp.err);
	size_t workers = countText(err, "recv: Connection timed out\n");
	size_t waiting = countText(err, "server: connection from 127.0.0.1 "
	    "closed, no worker free within the receive time-out\n");
	EXPECT_GE(workers, perSource) << err;
	EXPECT_EQ(workers + waiting, (size_t)idle) << err;
	EXPECT_EQ(countText(err, "\n"), (size_t)idle) << err;
	EXPECT_EQ(countText(readFile(sp.out), "client: received bytes 143 \n"),
	    readings.size());
}

} // namespace
