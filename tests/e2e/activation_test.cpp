/*
 * The service started the way a socket unit starts it: the listening
 * socket is made and held by someone else and passed in as descriptor 3.
 * systemd-socket-activate plays the service manager.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/load.h"
#include "support/messages.h"
#include "support/peer.h"
#include "support/service_fixture.h"

namespace {

const std::vector<std::string> ACTIVATE = { "systemd-socket-activate", "-l",
    "8989" };

class Activation : public ServiceFixture {
protected:
	void SetUp() override
	{
		if (access("/usr/bin/systemd-socket-activate", X_OK) != 0)
			GTEST_SKIP() << "needs systemd-socket-activate (package systemd)";
	}
};

/* The socket passed in serves both families; the service opens none of
 * its own, and a stop leaves the socket to its holder. */
TEST_F(Activation, ServesOnThePassedSocket)
{
	StartConditions c;
	c.waitReady = false;
	c.wrapper = ACTIVATE;
	sp = startService({ "--csv-file=" + csv }, c);
	ASSERT_TRUE(waitListening(10000));

	/* the first connection makes systemd-socket-activate start it */
	std::vector<InverterReading> readings = distinctReadings(2, "ACT-");
	EXPECT_TRUE(sendAndAwaitClose(messageFor(readings[0]), "::1"));
	EXPECT_TRUE(sendAndAwaitClose(messageFor(readings[1]), "127.0.0.1"));
	EXPECT_TRUE(waitForText(sp.out, "Opened file for appending\n", 5000, 2));
	EXPECT_EQ(checkCsvLines(readFile(csv), readings), "");
	std::string console = out();
	EXPECT_NE(console.find("Socket activated 3\n" + READY_LINE),
	    std::string::npos) << console;
	EXPECT_EQ(countText(console, "Socket opened"), 0u);
	EXPECT_EQ(countText(console, "server: get connection from ::1\n"), 1u);
	EXPECT_EQ(countText(console, "server: get connection from 127.0.0.1\n"),
	    1u);

	ASSERT_EQ(kill(sp.pid, SIGTERM), 0);
	int status = waitService(&sp, 10000);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	EXPECT_NE(out().find("server: stopped\n"), std::string::npos);
}

/* The service takes exactly one socket: two are refused at start. */
TEST_F(Activation, TwoSocketsAreRefused)
{
	StartConditions c;
	c.waitReady = false;
	c.wrapper = { "systemd-socket-activate", "-l", "8989", "-l", "8990" };
	sp = startService({}, c);
	ASSERT_TRUE(waitListening(10000));
	int fd = connectService();
	int status = waitService(&sp, 10000);
	if (fd != -1)
		close(fd);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 3);
	EXPECT_NE(err().find("voduvuzazozovartcp: LISTEN_FDS=2: expected "
	    "exactly one listening socket\n"), std::string::npos) << err();
}

/*
 * The socket's holder outlives the service, as a socket unit does: here a
 * shell under systemd-socket-activate keeps descriptor 3 and starts the
 * service again each time it ends, with LISTEN_PID set to the new process.
 * Restarted three times while readings keep coming (one every 8 ms or
 * so), the service refuses
 * none: they wait in the socket's queue for the next start, and every one
 * is stored.
 */
TEST_F(Activation, RestartUnderSteadyStreamRefusesNone)
{
	std::string stop = dir + "/stop", statuses = dir + "/statuses";
	std::string loop = "while [ ! -e " + stop + " ]; do "
	    "(LISTEN_PID=$BASHPID exec \"$@\"); echo $? >>" + statuses + "; done";
	StartConditions c;
	c.waitReady = false;
	c.wrapper = ACTIVATE;
	c.wrapper.insert(c.wrapper.end(), { "bash", "-c", loop, "restarts" });
	sp = startService({ "--silent", "--csv-file=" + csv }, c);
	ASSERT_TRUE(waitListening(10000));

	std::vector<InverterReading> readings = distinctReadings(400, "RST-");
	std::atomic<int> delivered{ -1 };
	std::thread stream([&] {
		delivered = sendPaced(messagesFor(readings), 8);
	});

	/* the service is the shell's one child */
	auto service = [&] {
		std::vector<pid_t> kids = childrenOf(sp.pid);
		return kids.size() == 1 ? kids[0] : -1;
	};
	for (int restart = 0; restart < 3; restart++) {
		std::this_thread::sleep_for(std::chrono::milliseconds(700));
		EXPECT_EQ(delivered, -1) << "the stream ended before restart " << restart;
		pid_t old = service();
		ASSERT_NE(old, -1);
		ASSERT_EQ(kill(old, SIGTERM), 0);
		for (int i = 0; i < 500 && (service() == old || service() == -1); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		EXPECT_NE(service(), old) << "not started again";
	}
	stream.join();
	EXPECT_EQ(delivered, 400);

	ASSERT_TRUE(waitForText(sp.out, "Opened file for appending\n", 10000, 400));
	EXPECT_EQ(checkCsvLines(readFile(csv), readings), "");
	EXPECT_EQ(readFile(statuses), "0\n0\n0\n");
	EXPECT_EQ(countText(out(), "server: stopped\n"), 3u);
	EXPECT_EQ(countText(out(), "Socket activated 3\n"), 4u);
	EXPECT_EQ(countText(err(), "accept"), 0u) << err();
	EXPECT_EQ(countText(err(), "recv"), 0u) << err();

	/* let the shell end with the last service */
	FILE *f = fopen(stop.c_str(), "w");
	ASSERT_NE(f, nullptr);
	fclose(f);
	pid_t last = service();
	if (last != -1)
		kill(last, SIGTERM);
	int status = waitService(&sp, 10000);
	EXPECT_TRUE(WIFEXITED(status));
	EXPECT_EQ(readFile(statuses), "0\n0\n0\n0\n");
}

} // namespace
