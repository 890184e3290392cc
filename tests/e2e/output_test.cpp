/*
 * The CSV file and the database outputs of the real binary, against a
 * MariaDB server that this executable starts in its own network namespace.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/database_fixture.h"
#include "support/load.h"
#include "support/messages.h"
#include "support/peer.h"
#include "support/sender_process.h"

namespace {

using Clock = std::chrono::steady_clock;

const char OPENED[] = "Opened file for appending\n";

class Outputs : public ServiceWithDatabase {
protected:
	/* Sends one message and waits until its worker has ended; returns
	 * the console text it produced. */
	std::string deliver(const InverterReading &r)
	{
		size_t before = out().size();
		EXPECT_TRUE(sendAndAwaitClose(messageFor(r)));
		EXPECT_TRUE(waitForNoChildren(sp.pid, 10000));
		return out().substr(before);
	}
};

TEST_F(Outputs, CsvFileIsCreatedWithoutHeaderAndGrowsInArrivalOrder)
{
	sp = startService({ "--csv-file=" + csv });
	InverterReading a = sampleReading();
	InverterReading b = readingWithId("INV-0002");
	b.p_pac2 = 17;

	struct stat st;
	ASSERT_EQ(stat(csv.c_str(), &st), -1);
	std::string console = deliver(a);
	std::string lineA = recordLineFor(a, reportStamp(console));
	EXPECT_EQ(readFile(csv), lineA);
	/* the console's record line, then the file output's message */
	EXPECT_NE(console.find("AC3 P   : 903 W \n" + lineA + OPENED),
	    std::string::npos) << console;

	console = deliver(b);
	std::string lineB = recordLineFor(b, reportStamp(console));
	EXPECT_NE(console.find(lineB + OPENED), std::string::npos) << console;
	EXPECT_EQ(readFile(csv), lineA + lineB);
	EXPECT_EQ(err(), "");
}

TEST_F(Outputs, SilentStillAppendsAndAnnouncesTheFile)
{
	std::ofstream(csv) << "kept as it was\n";
	sp = startService({ "--silent", "--csv-file=" + csv });
	InverterReading r = sampleReading();

	time_t before = time(nullptr);
	std::string console = deliver(r);
	time_t after = time(nullptr);

	EXPECT_NE(console.find(OPENED), std::string::npos) << console;
	EXPECT_EQ(console.find("Serial"), std::string::npos) << console;
	std::string file = readFile(csv);
	const std::string kept = "kept as it was\n";
	ASSERT_EQ(file.substr(0, kept.size()), kept);
	std::string stamp = file.substr(kept.size(), 19);
	EXPECT_GE(stamp, utcStamp(before));
	EXPECT_LE(stamp, utcStamp(after));
	EXPECT_EQ(file, kept + recordLineFor(r, stamp));
}

TEST_F(Outputs, MissingCsvDirectoryIsReportedAndTheRowStillLands)
{
	sp = startService(serviceDbOptions(
	    { "--csv-file=" + dir + "/missing/readings.csv" }));
	InverterReading r = sampleReading();

	std::string console = deliver(r);
	EXPECT_EQ(err(), "fopen: No such file or directory\n");
	EXPECT_EQ(console.find(OPENED), std::string::npos) << console;
	EXPECT_EQ(checkRows(conn, { r }), "");
}

/* Extremes of every field fit their columns exactly, and `moment` is the
 * server's NOW(): with the server on another time zone than the service,
 * it differs from the CSV line's time by that zone's offset. The first
 * reading comes from the sender, as in a set-up check: typed in the units
 * the service reports, it ends in the table with the same values. */
TEST_F(Outputs, RowsHoldExactValuesAndTheServerTime)
{
	ASSERT_EQ(dbExec(conn, "SET GLOBAL time_zone = '+09:30'"), "");
	MYSQL *zoned = dbConnect(testDatabase());
	ASSERT_NE(zoned, nullptr);
	sp = startService(serviceDbOptions({ "--csv-file=" + csv }));
	std::vector<InverterReading> readings = {
		sampleReading(), longestReading(), highestReading(),
	};

	std::string before = dbValue(zoned, "SELECT NOW()");
	SenderRun run = runSender({ "--id", "INV-0001", "--temp", "23.5",
	    "--etoday", "7.34", "--etotal", "12345.6", "--htotal", "7890",
	    "--pv1-u", "310.1", "--pv2-u", "310.2", "--pv3-u", "310.3",
	    "--pv1-i", "5.1", "--pv2-i", "5.2", "--pv3-i", "5.3",
	    "--ac1-u", "230.1", "--ac2-u", "230.2", "--ac3-u", "230.3",
	    "--ac1-i", "4.1", "--ac2-i", "4.2", "--ac3-i", "4.3",
	    "--ac1-f", "50.01", "--ac2-f", "50.02", "--ac3-f", "49.99",
	    "--ac1-p", "901", "--ac2-p", "-5", "--ac3-p", "903" });
	ASSERT_EQ(run.status, 0) << run.err;
	ASSERT_TRUE(waitForNoChildren(sp.pid, 10000));
	deliver(readings[1]);
	deliver(readings[2]);
	std::string after = dbValue(zoned, "SELECT NOW()");
	mysql_close(zoned);

	EXPECT_EQ(err(), "");
	EXPECT_EQ(checkRows(conn, readings), "");
	EXPECT_EQ(checkCsvLines(readFile(csv), readings), "");
	std::string stamp = readFile(csv).substr(0, 19);
	auto rows = dbRows(conn, "SELECT `moment`, TIMESTAMPDIFF(SECOND, '" +
	    stamp + "', `moment`) FROM `vavevizevoz` ORDER BY `id`");
	ASSERT_EQ(rows.size(), 3u);
	for (const auto &row : rows) {
		EXPECT_GE(row[0], before);
		EXPECT_LE(row[0], after);
	}
	long offset = atol(rows[0][1].c_str());
	EXPECT_GE(offset, 9 * 3600 + 30 * 60 - 2);
	EXPECT_LE(offset, 9 * 3600 + 30 * 60 + 2);
}

TEST_F(Outputs, UnreachableServerGivesOneErrorLinePerMessage)
{
	/* the client library's own text for this host and port */
	std::string refused = connectErrorFor("127.0.0.2", 3306);
	ASSERT_NE(refused, "");

	sp = startService({ "--mysql-host=127.0.0.2",
	    std::string("--mysql-pass=") + DB_PASS, "--csv-file=" + csv });
	std::string lines, errors;
	for (const char *id : { "A-1", "A-2", "A-3" }) {
		InverterReading r = readingWithId(id);
		std::string console = deliver(r);
		std::string line = recordLineFor(r, reportStamp(console));
		EXPECT_NE(console.find("Serial  : " + std::string(id) + "     \n"),
		    std::string::npos);
		EXPECT_NE(console.find(line + OPENED), std::string::npos) << console;
		lines += line;
		errors += refused;
		EXPECT_EQ(err(), errors);
	}
	EXPECT_EQ(readFile(csv), lines);
}

/* A failed query is reported on standard output and the connection is
 * still closed properly: the server counts a client that vanishes without
 * closing as aborted. */
TEST_F(Outputs, MissingTableIsReportedAndTheConnectionClosed)
{
	ASSERT_EQ(dbExec(conn, "RENAME TABLE `vavevizevoz` TO `vavevizevoz_kept`"), "");
	std::string missing = dbExec(conn,
	    "INSERT INTO `vavevizevoz` (`inverterid`) VALUES ('x')");
	ASSERT_NE(missing.find("doesn't exist"), std::string::npos) << missing;
	auto aborted = [&] {
		return dbRows(conn, "SHOW GLOBAL STATUS LIKE 'Aborted_clients'")[0][1];
	};
	std::string abortedBefore = aborted();

	sp = startService(serviceDbOptions());
	InverterReading r = sampleReading();
	std::string console = deliver(r);
	EXPECT_EQ(dbExec(conn, "RENAME TABLE `vavevizevoz_kept` TO `vavevizevoz`"), "");

	std::string line = recordLineFor(r, reportStamp(console));
	EXPECT_EQ(console.substr(console.find(line)), line + missing + "\n");
	EXPECT_EQ(err(), "");
	EXPECT_EQ(aborted(), abortedBefore);
	for (int i = 0; i < 500 && dbRows(conn,
	    "SHOW GLOBAL STATUS LIKE 'Threads_connected'")[0][1] != "1"; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_EQ(dbRows(conn, "SHOW GLOBAL STATUS LIKE 'Threads_connected'")[0][1], "1");
}

/* Ids reach the table byte for byte, whatever they hold, and no id can end
 * the string literal: also when the server takes backslashes literally. */
TEST_F(Outputs, IdsAreStoredVerbatim)
{
	std::vector<std::string> ids = {
		"x');DROP TABLE v",	/* x');DROP TABLE vavevizevoz;-- cut to 16 */
		"a\\",
		"O'Br\\'ien\"",
		"\\'); --",
		"' OR '1'='1",
		"%s%n`;--",
		"trailing  ",
	};
	/* every byte value but zero, 16 to an id */
	for (int first = 1; first < 256; first += 16) {
		std::string id;
		for (int b = first; b < first + 16 && b < 256; b++)
			id += (char)b;
		ids.push_back(id);
	}

	sp = startService(serviceDbOptions({ "--silent" }));
	for (const char *mode : { "DEFAULT",
	    "CONCAT(@@GLOBAL.sql_mode, ',NO_BACKSLASH_ESCAPES')" }) {
		SCOPED_TRACE(mode);
		ASSERT_EQ(dbExec(conn, std::string("SET GLOBAL sql_mode = ") + mode), "");
		ASSERT_EQ(dbExec(conn, "TRUNCATE TABLE `vavevizevoz`"), "");
		for (const auto &id : ids)
			deliver(readingWithId(id));
		auto rows = dbRows(conn,
		    "SELECT `inverterid` FROM `vavevizevoz` ORDER BY `id`");
		ASSERT_EQ(rows.size(), ids.size()) << out();
		for (size_t i = 0; i < ids.size(); i++)
			EXPECT_EQ(rows[i][0], ids[i]);
	}
	EXPECT_EQ(err(), "");
}

TEST_F(Outputs, TwoHundredConnectionsAtOnceKeepLinesAndRowsWhole)
{
	sp = startService(serviceDbOptions({ "--csv-file=" + csv }));
	std::vector<InverterReading> readings = distinctReadings(200, "C");

	EXPECT_EQ(sendConcurrently(messagesFor(readings), 200), 200);
	ASSERT_TRUE(waitForNoChildren(sp.pid, 30000));
	EXPECT_EQ(checkCsvLines(readFile(csv), readings), "");
	EXPECT_EQ(checkRows(conn, readings), "");
	EXPECT_EQ(countText(out(), OPENED), 200u);
	EXPECT_EQ(err(), "");
}

/*
 * A server that stops answering cannot hold a worker: a worker whose insert
 * waits on a locked table gives up after the 30 s read time-out and reports
 * on standard output; one that meets a frozen server gives up connecting
 * after 10 s and reports on standard error. Both waits run at once.
 */
TEST_F(Outputs, StalledServerCannotHoldAWorker)
{
	MariadbServer &db = testDatabase();
	sp = startService(serviceDbOptions());
	ASSERT_EQ(dbExec(conn, "LOCK TABLES `vavevizevoz` WRITE"), "");

	auto queried = Clock::now();
	InverterReading a = sampleReading();
	ASSERT_TRUE(sendBlock(messageFor(a)));
	bool waiting = false;
	for (int i = 0; i < 1000 && !waiting; i++) {
		waiting = dbValue(conn, "SELECT COUNT(*) FROM "
		    "information_schema.PROCESSLIST WHERE INFO LIKE "
		    "'INSERT INTO `vavevizevoz`%'") == "1";
		if (!waiting)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	ASSERT_TRUE(waiting) << "the insert never reached the server";

	ASSERT_EQ(kill(db.pid, SIGSTOP), 0);
	auto connecting = Clock::now();
	InverterReading b = readingWithId("INV-0002");
	ASSERT_TRUE(sendBlock(messageFor(b)));
	ASSERT_TRUE(waitForText(sp.err, "\n", 30000));
	auto connectWait = Clock::now() - connecting;
	kill(db.pid, SIGCONT);

	ASSERT_TRUE(waitForText(sp.out, "Lost connection", 45000));
	auto queryWait = Clock::now() - queried;
	EXPECT_EQ(dbExec(conn, "UNLOCK TABLES"), "");
	EXPECT_TRUE(waitForNoChildren(sp.pid, 10000));

	EXPECT_GE(connectWait, std::chrono::seconds(9));
	EXPECT_LE(connectWait, std::chrono::seconds(15));
	EXPECT_GE(queryWait, std::chrono::seconds(29));
	EXPECT_LE(queryWait, std::chrono::seconds(40));
	EXPECT_EQ(countText(err(), "\n"), 1u) << err();
	/* the stalled insert's report follows its record line */
	std::string console = out();
	size_t lost = console.find("Lost connection");
	EXPECT_EQ(console.rfind(",903\n", lost) + 5, lost) << console;
	EXPECT_EQ(countText(console, "Lost connection"), 1u);
}

} // namespace
