/*
 * Keeps one MariaDB server per test executable in a function-local static, which the global
 * environment creates before the first test and destroys after the last. Each fixture opens its
 * own connection and empties the table. Stopping, starting and resuming the server all act on that
 * same static, and conn is closed or reopened alongside. After stopServer, conn is null, and after
 * startServer it is fresh.
 */
#include "support/database_fixture.h"

#include <signal.h>

#include <cstdlib>

MariadbServer &
testDatabase(void)
{
	static MariadbServer db;
	return db;
}

void
MariadbEnvironment::SetUp()
{
	std::string e = createMariadb(&testDatabase());
	ASSERT_EQ(e, "") << "test database server: " << e;
}

void
MariadbEnvironment::TearDown()
{
	destroyMariadb(&testDatabase());
}

void
ServiceWithDatabase::SetUp()
{
	conn = dbConnect(testDatabase());
	ASSERT_NE(conn, nullptr);
	ASSERT_EQ(dbExec(conn, "TRUNCATE TABLE `vavevizevoz`"), "");
}

void
ServiceWithDatabase::TearDown()
{
	/* the service ends before the server is set right */
	closePeers();
	stopService(&sp);
	serverBack();
	if (conn != nullptr) {
		// These run on every teardown, whether or not the test changed anything, so a test that
		// set a global value or renamed the table away leaves nothing behind for the next one.
		dbExec(conn, "SET GLOBAL sql_mode = DEFAULT, time_zone = DEFAULT");
		dbExec(conn, "RENAME TABLE IF EXISTS `vavevizevoz_kept` "
		    "TO `vavevizevoz`");
		mysql_close(conn);
		conn = nullptr;
	}
	ServiceFixture::TearDown();
}

void
ServiceWithDatabase::stopServer()
{
	if (conn != nullptr)
		mysql_close(conn);
	conn = nullptr;
	stopMariadb(&testDatabase());
}

void
ServiceWithDatabase::startServer()
{
	ASSERT_EQ(startMariadb(&testDatabase()), "");
	if (conn != nullptr)
		mysql_close(conn);
	conn = dbConnect(testDatabase());
	ASSERT_NE(conn, nullptr);
}

void
ServiceWithDatabase::serverBack()
{
	MariadbServer &db = testDatabase();

	// A positive pid is treated as a server that may be frozen: SIGCONT resumes a stopped process
	// and does nothing to a running one. Any other pid means it was shut down and is started
	// again.
	if (db.pid > 0)
		kill(db.pid, SIGCONT);
	else
		EXPECT_EQ(startMariadb(&db), "");
	if (conn == nullptr)
		conn = dbConnect(db);
}

size_t
ServiceWithDatabase::rowCount(const std::string &where)
{
	// where is pasted into the SQL as it stands; the default "1" matches every row.
	return (size_t)atol(dbValue(conn, "SELECT COUNT(*) FROM "
	    "`vavevizevoz` WHERE " + where).c_str());
}
