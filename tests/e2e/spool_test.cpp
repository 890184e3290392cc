/*
 * The spool against a real MariaDB server: readings the database does not
 * take wait in the spool file and reach the table with the next reading
 * that is stored, each exactly once, whether the server was stopped,
 * frozen, refused the statement or went away in the middle of a drain.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/database_fixture.h"
#include "support/files.h"
#include "support/load.h"
#include "support/messages.h"
#include "support/peer.h"
#include "support/proc_status.h"

namespace {

using Clock = std::chrono::steady_clock;

/* What a spool line says about its reading. */
struct Spooled {
	std::string state;	/* "todo" or "done" */
	std::string id;
	long long arrival;
};

/* The lines of a spool file, in their order; the tests' ids need no
 * escapes. */
std::vector<Spooled>
spoolEntries(const std::string &text)
{
	std::vector<Spooled> entries;
	std::istringstream in(text);
	std::string line;

	while (std::getline(in, line)) {
		size_t id = line.find(" inverterid=\"");
		size_t at = line.find(" arrival=");
		if (id == std::string::npos || at == std::string::npos) {
			ADD_FAILURE() << "not a spool line: " << line;
			continue;
		}
		id += 13;
		entries.push_back({ line.substr(0, 4),
		    line.substr(id, line.find('"', id) - id),
		    atoll(line.c_str() + at + 9) });
	}
	return entries;
}

size_t
countState(const std::vector<Spooled> &entries, const std::string &state)
{
	size_t n = 0;
	for (const auto &e : entries)
		n += e.state == state;
	return n;
}

class Spool : public ServiceWithDatabase {
protected:
	std::string spool = dir + "/database.spool";

	/* leaves the table without the test's trigger */
	void TearDown() override
	{
		stopService(&sp);
		serverBack();
		if (conn != nullptr)
			dbExec(conn, "DROP TRIGGER IF EXISTS `spool_test`");
		ServiceWithDatabase::TearDown();
	}

	/* All senders here share one address: lift the per-source cap, so
	 * that every reading gets its worker at once and the time-outs run
	 * side by side. */
	void startSpooling(void)
	{
		sp = startService(serviceDbOptions({ "--silent",
		    "--spool-file=" + spool, "--max-per-source=512" }));
	}

	/* A trigger of the test's own runs before every insert. */
	void setTrigger(const std::string &body)
	{
		ASSERT_EQ(dbExec(conn, "DROP TRIGGER IF EXISTS `spool_test`"), "");
		ASSERT_EQ(dbExec(conn, "CREATE TRIGGER `spool_test` BEFORE INSERT "
		    "ON `vavevizevoz` FOR EACH ROW BEGIN " + body + " END"), "");
	}

	/* Readings refused by the server one after the other, so that they
	 * stand in the spool in their order. */
	void spoolInOrder(const std::vector<InverterReading> &readings)
	{
		setTrigger("SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
		    "'refused for the test';");
		for (const auto &r : readings)
			ASSERT_TRUE(sendAndAwaitClose(messageFor(r)));
		ASSERT_TRUE(waitForNoChildren(sp.pid, 10000));
		ASSERT_EQ(dbExec(conn, "DROP TRIGGER `spool_test`"), "");
		ASSERT_EQ(spoolEntries(readFile(spool)).size(), readings.size());
	}

	/* Sends a reading whose worker will drain, and returns at once. */
	void startDrain(const char *id)
	{
		ASSERT_TRUE(sendBlock(messageFor(readingWithId(id))));
	}

	/* Waits until an insert waits in the test's trigger, in the given
	 * state; the server then shows the trigger's statement. */
	bool insertWaits(const char *state)
	{
		for (int i = 0; i < 3000; i++) {
			if (dbValue(conn, std::string("SELECT COUNT(*) FROM "
			    "information_schema.PROCESSLIST WHERE STATE = '") +
			    state + "' AND INFO LIKE 'DO %'") == "1")
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return false;
	}

	std::string spooledLine(const InverterReading &r)
	{
		return std::string("Reading \"") + r.p_id + "\" spooled to " +
		    spool + "\n";
	}
};

enum Outage { SERVER_STOPPED, SERVER_FROZEN };

class SpoolOutage : public Spool,
		    public ::testing::WithParamInterface<Outage> {};

/*
 * 100 readings while the server is away wait in the spool; the next one
 * after it is back brings them all, each once, in the spool's order, each
 * row's `moment` the second the reading arrived, in the connection's time
 * zone as NOW() gives it. A frozen server proves the connect time-out: each
 * worker gives up after 10 s, and all of them wait at once.
 */
TEST_P(SpoolOutage, ReadingsWaitInTheSpoolAndArriveOnceTheServerIsBack)
{
	MariadbServer &db = testDatabase();
	startSpooling();
	std::vector<InverterReading> away = distinctReadings(100, "S");

	if (GetParam() == SERVER_STOPPED)
		stopServer();
	else
		ASSERT_EQ(kill(db.pid, SIGSTOP), 0);
	time_t before = time(nullptr);
	auto sent = Clock::now();
	for (const auto &m : messagesFor(away))
		ASSERT_TRUE(sendBlock(m));
	ASSERT_TRUE(waitForText(sp.out, " spooled to ", 60000, 100)) << err();
	/* every reading arrived before its worker reported it */
	time_t spooledBy = time(nullptr);
	auto waited = Clock::now() - sent;
	ASSERT_TRUE(waitForNoChildren(sp.pid, 10000));
	if (GetParam() == SERVER_FROZEN) {
		EXPECT_GE(waited, std::chrono::seconds(9));
		EXPECT_LE(waited, std::chrono::seconds(30));
	} else {
		EXPECT_LE(waited, std::chrono::seconds(9));
	}

	/* one error line of the client library per reading, then its
	 * spooled line names it and the spool */
	ASSERT_EQ(countText(err(), "\n"), 100u) << err();
	for (const auto &r : away)
		EXPECT_EQ(countText(out(), spooledLine(r)), 1u) << r.p_id;
	std::vector<Spooled> entries = spoolEntries(readFile(spool));
	ASSERT_EQ(entries.size(), 100u);
	EXPECT_EQ(countState(entries, "todo"), 100u);
	for (const auto &e : entries) {
		EXPECT_GE(e.arrival, before);
		EXPECT_LE(e.arrival, spooledBy);
	}

	if (GetParam() == SERVER_STOPPED)
		startServer();
	else
		ASSERT_EQ(kill(db.pid, SIGCONT), 0);
	ASSERT_EQ(dbExec(conn, "SET GLOBAL time_zone = '+09:30'"), "");
	MYSQL *zoned = dbConnect(db);
	ASSERT_NE(zoned, nullptr);
	InverterReading back = readingWithId("BACK");
	ASSERT_TRUE(sendAndAwaitClose(messageFor(back)));
	ASSERT_TRUE(waitForNoChildren(sp.pid, 10000));

	EXPECT_EQ(checkRows(conn, joined(away, { back })), "");
	EXPECT_EQ(readFile(spool), "");
	EXPECT_NE(out().find("Redelivered 100 spooled readings from " + spool +
	    "\n"), std::string::npos) << out();
	auto rows = dbRows(zoned, "SELECT `inverterid`, UNIX_TIMESTAMP(`moment`) "
	    "FROM `vavevizevoz` WHERE `inverterid` LIKE 'S%' ORDER BY `id`");
	mysql_close(zoned);
	ASSERT_EQ(rows.size(), entries.size());
	for (size_t i = 0; i < rows.size(); i++) {
		EXPECT_EQ(rows[i][0], entries[i].id);
		EXPECT_EQ(atoll(rows[i][1].c_str()), entries[i].arrival) << rows[i][0];
	}
	EXPECT_EQ(countText(err(), "\n"), 100u) << err();
}

INSTANTIATE_TEST_SUITE_P(Outages, SpoolOutage,
    ::testing::Values(SERVER_STOPPED, SERVER_FROZEN),
    [](const ::testing::TestParamInfo<Outage> &info) {
	    return std::string(info.param == SERVER_STOPPED ? "Stopped" :
		"Frozen");
    });

/*
 * The server shuts down while a drain waits in the middle of the spool:
 * the drain stops, keeps the rest, and the next reading after the restart
 * brings it. Every reading ends up stored exactly once.
 */
TEST_F(Spool, DrainStoppedByTheServerGoingAwayLosesAndDoublesNothing)
{
	startSpooling();
	std::vector<InverterReading> waiting = distinctReadings(100, "S");
	spoolInOrder(waiting);

	/* the 51st insert of the drain waits in the server */
	setTrigger("IF NEW.`inverterid` = 'S00050' THEN DO SLEEP(600); END IF;");
	startDrain("FIRST");
	ASSERT_TRUE(insertWaits("User sleep"));
	EXPECT_EQ(rowCount(), 51u);
	stopServer();
	ASSERT_TRUE(waitForNoChildren(sp.pid, 30000));
	EXPECT_NE(out().find("Redelivered 50 spooled readings from " + spool +
	    "; the rest stays spooled\n"), std::string::npos) << out();
	std::vector<Spooled> entries = spoolEntries(readFile(spool));
	ASSERT_EQ(entries.size(), 100u);
	EXPECT_EQ(countState(entries, "done"), 50u);
	EXPECT_EQ(entries[50].state, "todo");

	startServer();
	ASSERT_EQ(dbExec(conn, "DROP TRIGGER `spool_test`"), "");
	ASSERT_TRUE(sendAndAwaitClose(messageFor(readingWithId("SECOND"))));
	ASSERT_TRUE(waitForNoChildren(sp.pid, 10000));
	EXPECT_EQ(checkRows(conn, joined(waiting, { readingWithId("FIRST"),
	    readingWithId("SECOND") })), "");
	EXPECT_NE(out().find("Redelivered 50 spooled readings from " + spool +
	    "\n"), std::string::npos) << out();
	EXPECT_EQ(readFile(spool), "");
}

/*
 * A worker killed in the middle of a drain loses nothing: the next drain
 * goes on where it stopped. Its last insert, which the server carried out
 * after the worker was gone, is stored twice, and the query that
 * docs/operator-guide.md gives for such rows finds exactly that one.
 */
TEST_F(Spool, AWorkerKilledWhileDrainingLosesNothing)
{
	startSpooling();
	std::vector<InverterReading> waiting = distinctReadings(100, "S");
	spoolInOrder(waiting);

	ASSERT_EQ(dbValue(conn, "SELECT GET_LOCK('spool_test', 0)"), "1");
	setTrigger("IF NEW.`inverterid` = 'S00050' THEN "
	    "DO GET_LOCK('spool_test', 600); END IF;");
	startDrain("FIRST");
	ASSERT_TRUE(insertWaits("User lock"));
	std::vector<pid_t> workers = childrenOf(sp.pid);
	ASSERT_EQ(workers.size(), 1u);
	ASSERT_EQ(kill(workers[0], SIGKILL), 0);
	ASSERT_TRUE(waitForNoChildren(sp.pid, 10000));

	/* the server goes on with the dead worker's insert */
	ASSERT_EQ(dbValue(conn, "SELECT RELEASE_LOCK('spool_test')"), "1");
	for (int i = 0; i < 1000 && rowCount() < 52; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_EQ(rowCount(), 52u);
	ASSERT_EQ(dbExec(conn, "DROP TRIGGER `spool_test`"), "");
	std::vector<Spooled> entries = spoolEntries(readFile(spool));
	EXPECT_EQ(countState(entries, "done"), 50u);

	ASSERT_TRUE(sendAndAwaitClose(messageFor(readingWithId("SECOND"))));
	ASSERT_TRUE(waitForNoChildren(sp.pid, 10000));
	EXPECT_EQ(checkRows(conn, joined(waiting, { readingWithId("FIRST"),
	    readingWithId("SECOND") }), { waiting[50] }), "");
	EXPECT_EQ(rowCount(), 103u);
	EXPECT_EQ(readFile(spool), "");

	auto twice = dbRows(conn,
	    "SELECT c.id AS copy, o.id AS original, c.inverterid, o.moment, "
	    "c.moment AS copy_moment "
	    "FROM vavevizevoz AS c "
	    "JOIN vavevizevoz AS o "
	    "  ON o.inverterid = c.inverterid AND o.id < c.id "
	    " AND o.moment BETWEEN c.moment - INTERVAL 2 MINUTE "
	    "AND c.moment + INTERVAL 2 MINUTE "
	    " AND (o.temperature, o.p_today, o.p_total, o.h_total, "
	    "o.pv1_u, o.pv1_i, o.pv2_u, o.pv2_i, o.pv3_u, o.pv3_i, "
	    "o.ac1_u, o.ac1_i, o.ac1_f, o.ac1_p, o.ac2_u, o.ac2_i, o.ac2_f, "
	    "o.ac2_p, o.ac3_u, o.ac3_i, o.ac3_f, o.ac3_p) "
	    "= (c.temperature, c.p_today, c.p_total, c.h_total, "
	    "c.pv1_u, c.pv1_i, c.pv2_u, c.pv2_i, c.pv3_u, c.pv3_i, "
	    "c.ac1_u, c.ac1_i, c.ac1_f, c.ac1_p, c.ac2_u, c.ac2_i, c.ac2_f, "
	    "c.ac2_p, c.ac3_u, c.ac3_i, c.ac3_f, c.ac3_p) "
	    "ORDER BY c.id");
	ASSERT_EQ(twice.size(), 1u);
	EXPECT_EQ(twice[0][2], "S00050");
	/* a copy made by a drain has the moment of the row before it */
	EXPECT_EQ(twice[0][3], twice[0][4]);
}

/*
 * 50 senders at once while a drain runs: half of them are refused by the
 * server and append to the spool as it is drained, the other half are
 * stored and find the drain taken. Then one more reading drains what is
 * left. Every reading is stored exactly once and the spool ends empty.
 */
TEST_F(Spool, FiftySendersDuringADrainLeaveEveryReadingStoredOnce)
{
	startSpooling();
	std::vector<InverterReading> waiting = distinctReadings(200, "S");
	spoolInOrder(waiting);

	/* a drain slower than its 5-second bound, and a refusal for the "N"
	 * readings */
	setTrigger("IF NEW.`inverterid` LIKE 'S%' THEN DO SLEEP(0.03); "
	    "ELSEIF NEW.`inverterid` LIKE 'N%' THEN SIGNAL SQLSTATE '45000' "
	    "SET MESSAGE_TEXT = 'refused for the test'; END IF;");
	startDrain("FIRST");
	for (int i = 0; i < 1000 && rowCount("`inverterid` LIKE 'S%'") < 10; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	std::vector<InverterReading> refused = distinctReadings(25, "N");
	std::vector<InverterReading> stored = distinctReadings(25, "M");
	std::vector<InverterReading> senders = joined(refused, stored);
	EXPECT_EQ(sendConcurrently(messagesFor(senders), 50), 50);
	EXPECT_LT(rowCount("`inverterid` LIKE 'S%'"), 200u)
	    << "the drain ended before the senders did";
	ASSERT_TRUE(waitForNoChildren(sp.pid, 30000));
	for (const auto &r : refused)
		EXPECT_EQ(countText(out(), spooledLine(r)), 1u) << r.p_id;

	ASSERT_EQ(dbExec(conn, "DROP TRIGGER `spool_test`"), "");
	ASSERT_TRUE(sendAndAwaitClose(messageFor(readingWithId("LAST"))));
	ASSERT_TRUE(waitForNoChildren(sp.pid, 10000));
	EXPECT_EQ(checkRows(conn, joined(joined(waiting, senders),
	    { readingWithId("FIRST"), readingWithId("LAST") })), "");
	EXPECT_EQ(readFile(spool), "");
	EXPECT_EQ(err(), "");
}

/*
 * A line torn at the end of the spool (the machine lost power while it was
 * written) is reported and skipped, never inserted; the lines before it
 * are stored and the spool ends empty.
 */
TEST_F(Spool, TornLastLineIsReportedAndSkipped)
{
	startSpooling();
	std::vector<InverterReading> waiting = distinctReadings(3, "S");
	spoolInOrder(waiting);
	std::string text = readFile(spool);
	size_t last = text.rfind('\n', text.size() - 2) + 1;
	std::string torn = text.substr(last, (text.size() - last) / 2);
	ASSERT_EQ(truncate(spool.c_str(), (off_t)(last + torn.size())), 0);

	ASSERT_TRUE(sendAndAwaitClose(messageFor(readingWithId("NEXT"))));
	ASSERT_TRUE(waitForNoChildren(sp.pid, 10000));
	EXPECT_EQ(checkRows(conn, { waiting[0], waiting[1],
	    readingWithId("NEXT") }), "");
	EXPECT_EQ(err(), "spool " + spool + ": damaged line at byte " +
	    std::to_string(last) + " skipped, not inserted (no line end, torn): " +
	    torn.substr(0, 100) + "...\n");
	EXPECT_NE(out().find("Redelivered 2 spooled readings from " + spool +
	    "\n"), std::string::npos) << out();
	EXPECT_EQ(readFile(spool), "");
}

/*
 * A spool that cannot be written: each reading the database does not take
 * is reported lost, with the reason, after the client library's error; the
 * id is shown with its odd bytes escaped. The service goes on, the CSV
 * file gets every line.
 */
TEST_F(Spool, UnwritableSpoolGivesTheLostLineAndTheServiceCarriesOn)
{
	std::string refused = connectErrorFor("127.0.0.1", 3307);
	ASSERT_NE(refused, "");

	std::string missing = dir + "/missing/database.spool";
	sp = startService(serviceDbOptions({ "--silent", "--mysql-port=3307",
	    "--csv-file=" + csv, "--spool-file=" + missing }));
	std::vector<InverterReading> readings = { readingWithId("L-1"),
	    readingWithId("L\x01\xe9\"\\2") };
	std::string expected;
	for (const auto &r : readings) {
		ASSERT_TRUE(sendAndAwaitClose(messageFor(r)));
		ASSERT_TRUE(waitForNoChildren(sp.pid, 10000));
		expected += refused;
		expected += std::string("Reading \"") +
		    (r.p_id[1] == '-' ? "L-1" : "L\\x01\\xE9\\x22\\x5C2") +
		    "\" lost: cannot spool it to " + missing +
		    ": open: No such file or directory\n";
		EXPECT_EQ(err(), expected);
	}
	EXPECT_EQ(countText(readFile(csv), "\n"), 2u);
	EXPECT_EQ(waitService(&sp, 0), -1) << "the service ended";
}

} // namespace
