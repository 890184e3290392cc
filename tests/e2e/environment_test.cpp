/*
 * Readings in the situations that real installations put the service in:
 * a server that starts sessions with autocommit off, a CSV path that is a
 * FIFO or on a full disk, a table that cannot roll back, a spool line far
 * in the future, a password that must stay out of the process list, long
 * messages, many lines from one worker and a low descriptor limit. Each
 * runs the real binary against this executable's own MariaDB server.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/mariadb_server.h"
#include "support/messages.h"
#include "support/peer.h"
#include "support/service_process.h"

namespace {

class Environment : public ServiceWithDatabase {
protected:
	/* undoes what single tests change on the server */
	void TearDown() override
	{
		stopService(&sp);
		if (conn != nullptr) {
			dbExec(conn, "SET GLOBAL autocommit = 1");
			dbExec(conn, "RENAME TABLE IF EXISTS `vavevizevoz_kept` "
			    "TO `vavevizevoz`");
			dbExec(conn, "ALTER TABLE `vavevizevoz` ENGINE = InnoDB");
		}
		ServiceWithDatabase::TearDown();
	}

	/* Sends one message and waits until its worker has ended; returns
	 * the console text it produced. */
	std::string deliver(const InverterReading &r)
	{
		size_t before = out().size();
		EXPECT_TRUE(sendAndAwaitClose(messageFor(r)));
		EXPECT_TRUE(waitForNoChildren(sp.pid, 10000));
		return out().substr(before);
	}

	/* Runs --check with args to its end; its exit status and output. */
	int check(const std::vector<std::string> &args, std::string *console)
	{
		std::vector<std::string> all = { "--check" };
		all.insert(all.end(), args.begin(), args.end());
		ServiceProcess c = startService(all, false);
		int status = waitService(&c, 30000);
		*console = readFile(c.out) + readFile(c.err);
		stopService(&c);
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}
};

InverterReading
readingWithId(const char *id)
{
	InverterReading r = sampleReading();
	snprintf(r.p_id, sizeof r.p_id, "%s", id);
	return r;
}

/*
 * A server configured with autocommit=0 rolls back every INSERT of a
 * session that ends without COMMIT. A live reading, a reading redelivered
 * from the spool and the check must all see their rows committed.
 */
TEST_F(Environment, AutocommitOffOnTheServerStillStoresEveryReading)
{
	/* new sessions start with autocommit off, as with autocommit=0 in
	 * the server's configuration; this test's own session keeps it on */
	ASSERT_EQ(dbExec(conn, "SET GLOBAL autocommit = 0"), "");
	std::string spool = dir + "/database.spool";
	sp = startService(serviceDbOptions({ "--silent",
	    "--spool-file=" + spool }));
	InverterReading live = readingWithId("LIVE"),
	    kept = readingWithId("KEPT"), after = readingWithId("AFTER");

	deliver(live);
	EXPECT_EQ(checkRows(conn, { live }), "");

	ASSERT_EQ(dbExec(conn, "RENAME TABLE `vavevizevoz` TO "
	    "`vavevizevoz_kept`"), "");
	EXPECT_NE(deliver(kept).find("Reading \"KEPT\" spooled to " + spool),
	    std::string::npos) << out();
	ASSERT_EQ(dbExec(conn, "RENAME TABLE `vavevizevoz_kept` TO "
	    "`vavevizevoz`"), "");
	EXPECT_NE(deliver(after).find("Redelivered 1 spooled readings from " +
	    spool), std::string::npos) << out();
	EXPECT_EQ(checkRows(conn, { live, kept, after }), "");
	EXPECT_EQ(readFile(spool), "") << "the spool was not emptied";
	EXPECT_EQ(err(), "");
	stopService(&sp);

	/* the check's own insert is rolled back, and says so truly */
	std::string console;
	EXPECT_EQ(check(serviceDbOptions(), &console), 0) << console;
	EXPECT_EQ(dbValue(conn, "SELECT COUNT(*) FROM vavevizevoz"), "3");
}

} // namespace
