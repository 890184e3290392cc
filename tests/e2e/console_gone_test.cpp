/*
 * The console is a pipe to a log reader, and the reader goes away (a log
 * shipper restarted, a journal stream broken). Writing to the pipe then
 * fails: the listener must go on, and each worker must still store its
 * reading in the CSV file and in the database.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/database_fixture.h"
#include "support/load.h"
#include "support/messages.h"
#include "support/peer.h"

namespace {

class ConsoleGone : public ServiceWithDatabase {};

/* Once without the database, whose client library would otherwise hide
 * the fault by ignoring SIGPIPE itself, and once with it. */
TEST_F(ConsoleGone, ReadingsAreStoredAfterTheLogReaderLeaves)
{
	for (bool database : { false, true }) {
		SCOPED_TRACE(database ? "with the database" : "CSV only");
		ASSERT_EQ(dbExec(conn, "TRUNCATE TABLE `vavevizevoz`"), "");
		int pipefd[2];
		ASSERT_EQ(pipe(pipefd), 0);
		unlink(csv.c_str());
		StartConditions c;
		c.stdoutFd = pipefd[1];
		c.waitReady = false;
		std::vector<std::string> args = { "--csv-file=" + csv };
		sp = startService(database ? serviceDbOptions(args) : args, c);
		close(pipefd[1]);

		/* the reader takes the start-up lines, then goes */
		std::string console;
		char buf[512];
		while (console.find(READY_LINE) == std::string::npos) {
			ssize_t n = read(pipefd[0], buf, sizeof buf);
			ASSERT_GT(n, 0) << console;
			console.append(buf, (size_t)n);
		}
		close(pipefd[0]);

		std::vector<InverterReading> readings =
		    distinctReadings(3, "GONE-");
		for (const auto &r : readings)
			EXPECT_TRUE(sendAndAwaitClose(messageFor(r)));
		EXPECT_TRUE(waitForNoChildren(sp.pid, 10000));
		EXPECT_EQ(kill(sp.pid, 0), 0) << "the listener ended";
		EXPECT_EQ(checkCsvLines(readFile(csv), readings), "");
		EXPECT_EQ(checkRows(conn, database ? readings :
		    std::vector<InverterReading>{}), "");

		ASSERT_EQ(kill(sp.pid, SIGTERM), 0);
		int status = waitService(&sp, 10000);
		ASSERT_TRUE(WIFEXITED(status)) << status;
		EXPECT_EQ(WEXITSTATUS(status), 0);
		stopService(&sp);
	}
}

} // namespace
