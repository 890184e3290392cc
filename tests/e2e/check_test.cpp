/*
 * --check against a real MariaDB server: each output and the port pass or
 * fail with their reason, and a passing check leaves no row and no file.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/database_fixture.h"

namespace {

class Check : public ServiceWithDatabase {
protected:
	int status = -1;
	std::string console;

	// Prepends --check to args, runs the binary to its end within 30000 ms and stores its wait
	// status and console output for the test body; a failed ASSERT here ends only this helper, not
	// the calling test.
	void check(const std::vector<std::string> &args)
	{
		std::vector<std::string> all = { "--check" };
		all.insert(all.end(), args.begin(), args.end());
		sp = startService(all, false);
		status = waitService(&sp, 30000);
		console = out();
		ASSERT_TRUE(WIFEXITED(status)) << console;
		// The start-up banner must never appear in check mode.
		EXPECT_EQ(console.find("VoduvuzAzozovarTCP"), std::string::npos);
	}
};

// A passing check exits 0 and prints one "ok" line per output in a fixed order (CSV, database,
// spool, port), then leaves behind no CSV file, no spool file and no row.
TEST_F(Check, PassingCheckStoresNothing)
{
	std::string spool = dir + "/database.spool";
	check(serviceDbOptions({ "--csv-file=" + csv, "--spool-file=" + spool }));
	EXPECT_EQ(WEXITSTATUS(status), 0) << console;
	EXPECT_EQ(console,
	    "check: CSV file " + csv + ": ok\n"
	    "check: database wattledger on 127.0.0.1 port 3306 as "
	    "voduvuzazozovar: ok\n"
	    "check: spool file " + spool + ": ok\n"
	    "check: port 8989: ok\n");
	// stat returning -1 means the check did not create the file it tested.
	struct stat st;
	EXPECT_EQ(stat(csv.c_str(), &st), -1) << "the check created the file";
	EXPECT_EQ(stat(spool.c_str(), &st), -1) << "the check created the spool";
	EXPECT_EQ(dbValue(conn, "SELECT COUNT(*) FROM vavevizevoz"), "0");
	/* the rolled-back insert used an id; nothing may take it for real */
	EXPECT_EQ(dbValue(conn, "SELECT COUNT(*) FROM vavevizevoz WHERE "
	    "inverterid = 'CHECK'"), "0");
}

// Each case may change the server first, then must exit 7 and print its own FAILED line, while the
// port line still reads ok.
TEST_F(Check, EachFailureIsNamedWithItsReason)
{
	const struct {
		const char *what;
		std::vector<std::string> args;
		// A null sql means the case needs no change on the server.
		const char *sql;	/* run before the check, undone by TearDown */
		std::string line;
	} cases[] = {
		{ "wrong password", { "--mysql-host=127.0.0.1", "--mysql-pass=wrong" },
		  nullptr,
		  "check: database wattledger on 127.0.0.1 port 3306 as "
		  "voduvuzazozovar: FAILED: Access denied for user" },
		{ "missing table", serviceDbOptions(),
		  "RENAME TABLE `vavevizevoz` TO `vavevizevoz_kept`",
		  "check: database wattledger on 127.0.0.1 port 3306 as "
		  "voduvuzazozovar: FAILED: Table 'wattledger.vavevizevoz' doesn't exist" },
		{ "missing CSV folder", { "--csv-file=/nonexistent/readings.csv" },
		  nullptr,
		  "check: CSV file /nonexistent/readings.csv: FAILED: folder "
		  "/nonexistent: No such file or directory\n" },
		{ "missing spool folder",
		  serviceDbOptions({ "--spool-file=/nonexistent/database.spool" }),
		  nullptr,
		  "check: spool file /nonexistent/database.spool: FAILED: folder "
		  "/nonexistent: No such file or directory\n" },
	};
	for (const auto &c : cases) {
		if (c.sql != nullptr) {
			ASSERT_EQ(dbExec(conn, c.sql), "");
		}
		check(c.args);
		EXPECT_EQ(WEXITSTATUS(status), 7) << c.what;
		// Only the named line is searched for, so other lines of output may vary between cases.
		EXPECT_NE(console.find(c.line), std::string::npos) << c.what
		    << ":\n" << console;
		EXPECT_NE(console.find("check: port 8989: ok\n"), std::string::npos);
		stopService(&sp);
		// IF EXISTS makes this a no-op for the cases that renamed nothing.
		dbExec(conn, "RENAME TABLE IF EXISTS `vavevizevoz_kept` TO "
		    "`vavevizevoz`");
	}
}

/* With --mysql-batch= the writer's marker table is checked too, and its
 * absence is named. */
TEST_F(Check, BatchingChecksTheMarkerTable)
{
	// The same prefix is used for both the ok and the FAILED outcome.
	const std::string line = "check: marker table vavevizevoz_stored "
	    "(--mysql-batch=): ";

	check(serviceDbOptions({ "--mysql-batch=64" }));
	EXPECT_EQ(WEXITSTATUS(status), 0) << console;
	EXPECT_NE(console.find(line + "ok\n"), std::string::npos) << console;
	EXPECT_EQ(dbValue(conn, "SELECT COUNT(*) FROM vavevizevoz_stored"), "0");
	stopService(&sp);

	ASSERT_EQ(dbExec(conn, "RENAME TABLE `vavevizevoz_stored` TO "
	    "`vavevizevoz_stored_kept`"), "");
	check(serviceDbOptions({ "--mysql-batch=64" }));
	// The table is restored right after the check, before the expectations, so that later tests
	// find it under its usual name.
	dbExec(conn, "RENAME TABLE `vavevizevoz_stored_kept` TO "
	    "`vavevizevoz_stored`");
	EXPECT_EQ(WEXITSTATUS(status), 7) << console;
	EXPECT_NE(console.find(line + "FAILED: Table "
	    "'wattledger.vavevizevoz_stored' doesn't exist\n"),
	    std::string::npos) << console;
}

// A socket of this test's own holds port 8989 on every address, so the service's bind fails; with
// no other options, CSV and database are reported off and only the port fails, giving exit 7.
TEST_F(Check, PortHeldByAnotherListenerFails)
{
	int holder = socket(AF_INET, SOCK_STREAM, 0);
	struct sockaddr_in sin{};
	sin.sin_family = AF_INET;
	sin.sin_port = htons(8989);
	sin.sin_addr.s_addr = htonl(INADDR_ANY);
	ASSERT_EQ(bind(holder, (struct sockaddr *)&sin, sizeof sin), 0);
	ASSERT_EQ(listen(holder, 1), 0);
	check({});
	// The port is freed only after the check has ended.
	close(holder);
	EXPECT_EQ(WEXITSTATUS(status), 7);
	EXPECT_EQ(console, "check: CSV file: off (no --csv-file=)\n"
	    "check: database: off (no --mysql-host=)\n"
	    "check: port 8989: FAILED: bind: Address already in use\n");
}

} // namespace
