/*
 * Readings in the situations that real installations put the service in:
 * a server that starts sessions with autocommit off, a CSV path that is a
 * FIFO or on a full disk, a table that cannot roll back, a spool line far
 * in the future, a password that must stay out of the process list, long
 * messages, many lines from one worker and a low descriptor limit. Each
 * runs the real binary against this executable's own MariaDB server.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


#include <cerrno>
#include <chrono>
#include <fstream>

#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/database_fixture.h"
#include "support/messages.h"
#include "support/peer.h"
#include "support/sender_process.h"
#include "support/service_process.h"
#include "support/wait_until.h"
#include "support/load.h"
#include "outputs/spool_line.h"

namespace {

class Environment : public ServiceWithDatabase {
protected:
	/* undoes what single tests change on the server */
	void TearDown() override
	{
		stopService(&sp);
		if (conn != nullptr) {
			dbExec(conn, "SET GLOBAL autocommit = 1");
			dbExec(conn, "ALTER TABLE `vavevizevoz` ENGINE = InnoDB");
			dbExec(conn, "ALTER TABLE `vavevizevoz` DROP INDEX IF "
			    "EXISTS `once`");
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

	/* Runs --check with args to its end, through the command wrapper
	 * when one is given; its exit status and output. */
	int check(const std::vector<std::string> &args, std::string *console,
	    const std::vector<std::string> &wrapper = {})
	{
		StartConditions how;
		how.waitReady = false;
		how.wrapper = wrapper;
		std::vector<std::string> all = { "--check" };
		all.insert(all.end(), args.begin(), args.end());
		ServiceProcess c = startService(all, how);
		int status = waitService(&c, 30000);
		*console = readFile(c.out) + readFile(c.err);
		stopService(&c);
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}
};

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

/*
 * A CSV path that is a FIFO: without a reader an open for writing would
 * wait for one for ever, and with one the lines would not be kept. The
 * file output fails at once and the database output goes on, with every
 * worker (and so the stop) free.
 */
TEST_F(Environment, CsvPathThatIsAFifoNeverHoldsAWorker)
{
	ASSERT_EQ(mkfifo(csv.c_str(), 0600), 0) << strerror(errno);
	sp = startService(serviceDbOptions({ "--silent", "--max-workers=4",
	    "--csv-file=" + csv }));
	std::vector<InverterReading> readings;
	std::vector<std::vector<unsigned char>> blocks;
	for (int i = 0; i < 6; i++) {
		char id[16];
		snprintf(id, sizeof id, "FIFO-%d", i);
		readings.push_back(readingWithId(id));
		blocks.push_back(messageFor(readings.back()));
	}

	/* more readings than workers, all at once */
	EXPECT_EQ(sendConcurrently(blocks, 6), 6);
	EXPECT_TRUE(waitForNoChildren(sp.pid, 10000));
	EXPECT_EQ(checkRows(conn, readings), "");
	EXPECT_EQ(countText(err(), "fopen: No such device or address\n"), 6u)
	    << err();

	/* with a reader it is still no file: nothing goes into the pipe */
	int reader = open(csv.c_str(), O_RDONLY | O_NONBLOCK);
	ASSERT_NE(reader, -1) << strerror(errno);
	InverterReading withReader = readingWithId("READ");
	EXPECT_EQ(deliver(withReader).find("Opened file"), std::string::npos);
	char c;
	EXPECT_EQ(read(reader, &c, 1), 0) << "a line went into the pipe";
	close(reader);
	EXPECT_NE(err().find("fopen: not a regular file\n"), std::string::npos)
	    << err();
	EXPECT_EQ(checkRows(conn, readings, { withReader }), "");
	stopService(&sp);

	std::string console;
	EXPECT_EQ(check({ "--csv-file=" + csv }, &console), 7);
	EXPECT_NE(console.find("check: CSV file " + csv + ": FAILED: not a "
	    "regular file\n"), std::string::npos) << console;
}

/* A private mount of a tmpfs of size bytes at path, seen by this process
 * and the programs it starts from now on; "" or what went wrong. */
std::string
mountTmpfs(const std::string &path, const char *size)
{
	static bool ownMounts = false;

	if (!ownMounts) {
		if (unshare(CLONE_NEWNS) == -1)
			return std::string("unshare: ") + strerror(errno);
		/* nothing mounted here may show outside */
		if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == -1)
			return std::string("mount --make-rprivate: ") +
			    strerror(errno);
		ownMounts = true;
	}
	std::string options = std::string("size=") + size + ",mode=0700";
	if (mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == -1)
		return std::string("mount: ") + strerror(errno);
	return "";
}

/*
 * A full disk cuts a CSV line short. The part written must not stay in
 * front of the next line, which would then hold more than 24 fields.
 */
TEST_F(Environment, CsvLineCutShortByAFullDiskLeavesNoFragment)
{
	std::string disk = dir + "/disk";
	ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
	ASSERT_EQ(mountTmpfs(disk, "8k"), "");
	std::string diskCsv = disk + "/readings.csv", filler = disk + "/filler";
	/* two pages: one for the filler, one for the CSV file, of which
	 * 100 bytes are free */
	std::string before(3995, 'x');
	before += "\n";
	std::ofstream(filler) << std::string(4096, 'f');
	std::ofstream(diskCsv) << before;
	ASSERT_EQ(readFile(diskCsv), before);

	sp = startService({ "--csv-file=" + diskCsv });
	deliver(readingWithId("FULL"));
	EXPECT_NE(err().find("write: short write to " + diskCsv + ", 100 of "),
	    std::string::npos) << err();
	/* the file's own text is too long to show */
	EXPECT_EQ(readFile(diskCsv).substr(before.size()), "")
	    << "a fragment stayed in the file";

	ASSERT_EQ(unlink(filler.c_str()), 0);
	InverterReading r = readingWithId("ROOM");
	std::string console = deliver(r);
	std::string file = readFile(diskCsv);
	EXPECT_EQ(file.substr(0, before.size()) == before, true);
	EXPECT_EQ(file.substr(before.size()), recordLineFor(r,
	    reportStamp(console)));
	stopService(&sp);
	EXPECT_EQ(umount(disk.c_str()), 0) << strerror(errno);
}

/*
 * A MyISAM table cannot roll back the check's test row: the check must
 * neither leave it behind nor pass without saying how it checked.
 */
TEST_F(Environment, CheckLeavesNoRowInATableThatCannotRollBack)
{
	ASSERT_EQ(dbExec(conn, "ALTER TABLE `vavevizevoz` ENGINE = MyISAM"), "");
	std::string console;
	EXPECT_EQ(check(serviceDbOptions(), &console), 0) << console;
	EXPECT_NE(console.find("check: database wattledger on 127.0.0.1 port "
	    "3306 as voduvuzazozovar: ok, without a test row: the table's "
	    "engine MyISAM cannot roll one back\n"), std::string::npos)
	    << console;
	EXPECT_EQ(dbValue(conn, "SELECT COUNT(*) FROM vavevizevoz"), "0");

	/* what the insert of no rows still proves: the columns */
	ASSERT_EQ(dbExec(conn, "ALTER TABLE `vavevizevoz` CHANGE `ac3_p` "
	    "`ac3_power` SMALLINT NOT NULL"), "");
	EXPECT_EQ(check(serviceDbOptions(), &console), 7) << console;
	EXPECT_NE(console.find("FAILED: Unknown column 'ac3_p'"),
	    std::string::npos) << console;
	EXPECT_EQ(dbExec(conn, "ALTER TABLE `vavevizevoz` CHANGE `ac3_power` "
	    "`ac3_p` SMALLINT NOT NULL"), "");
}

/* The drain reads the spool back: a spool file the service may write but
 * not read (mode 0200) keeps readings that never reach the table. */
TEST_F(Environment, CheckOpensTheSpoolAsTheDrainWill)
{
	const uid_t NOBODY = 65534;
	std::string spoolDir = dir + "/spool";
	std::string spool = spoolDir + "/database.spool";
	ASSERT_EQ(mkdir(spoolDir.c_str(), 0700), 0);
	ASSERT_EQ(chown(spoolDir.c_str(), NOBODY, NOBODY), 0);
	ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
	std::ofstream(spool).flush();
	ASSERT_EQ(chown(spool.c_str(), NOBODY, NOBODY), 0);
	ASSERT_EQ(chmod(spool.c_str(), 0200), 0);

	std::string console;
	EXPECT_EQ(check(serviceDbOptions({ "--spool-file=" + spool }), &console,
	    { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" }),
	    7) << console;
	EXPECT_NE(console.find("check: spool file " + spool + ": FAILED: "
	    "Permission denied\n"), std::string::npos) << console;
}

/*
 * A spool line that arrived past 2038, where MariaDB 10.11's FROM_UNIXTIME
 * gives NULL: it is stored all the same, and the lines behind it too.
 */
TEST_F(Environment, SpoolLinePast2038IsStoredAndBlocksNothing)
{
	std::string spool = dir + "/database.spool";
	const SpoolTime future = 2500000000LL;	/* 2049-03-22 */
	const SpoolTime recent = time(nullptr) - 60;
	InverterReading later = readingWithId("FUTURE"),
	    behind = readingWithId("BEHIND"), live = readingWithId("LIVE");
	char a[SPOOL_LINE_SIZE], b[SPOOL_LINE_SIZE];
	ASSERT_GT(formatSpoolLine(a, sizeof a, &later, future), 0);
	ASSERT_GT(formatSpoolLine(b, sizeof b, &behind, recent), 0);
	std::ofstream(spool) << a << b;

	sp = startService(serviceDbOptions({ "--silent",
	    "--spool-file=" + spool }));
	EXPECT_NE(deliver(live).find("Redelivered 2 spooled readings"),
	    std::string::npos) << out() << err();
	EXPECT_EQ(checkRows(conn, { later, behind, live }), "");
	EXPECT_EQ(dbValue(conn, "SELECT YEAR(`moment`) FROM vavevizevoz "
	    "WHERE inverterid = 'FUTURE'"), "2049");
	EXPECT_EQ(dbValue(conn, "SELECT UNIX_TIMESTAMP(`moment`) FROM "
	    "vavevizevoz WHERE inverterid = 'BEHIND'"), std::to_string(recent));
	EXPECT_EQ(readFile(spool), "");
	EXPECT_EQ(err(), "");
}

/*
 * The database password: masked in the process list of the listener and
 * of its workers, and kept off the command line altogether by an option
 * file that the client library reads.
 */
TEST_F(Environment, PasswordStaysOutOfTheProcessList)
{
	sp = startService(serviceDbOptions({ "--silent" }));
	std::string listener = readFile("/proc/" + std::to_string(sp.pid) +
	    "/cmdline");
	EXPECT_EQ(listener.find(DB_PASS), std::string::npos) << listener;
	EXPECT_NE(listener.find(std::string("--mysql-pass=") +
	    std::string(strlen(DB_PASS), 'x')), std::string::npos) << listener;

	/* a worker waiting for its message */
	int fd = connectService();
	ASSERT_NE(fd, -1);
	std::vector<pid_t> workers;
	ASSERT_TRUE(waitUntil([&] {
		return !(workers = childrenOf(sp.pid)).empty();
	}, 10000));
	std::string worker = readFile("/proc/" + std::to_string(workers[0]) +
	    "/cmdline");
	close(fd);
	EXPECT_NE(worker.find("--mysql-pass="), std::string::npos) << worker;
	EXPECT_EQ(worker.find(DB_PASS), std::string::npos) << worker;
	stopService(&sp);

	std::string cnf = dir + "/client.cnf";
	std::ofstream(cnf) << "[client]\npassword=" << DB_PASS << "\n";
	sp = startService({ "--mysql-host=127.0.0.1", "--silent",
	    "--mysql-defaults-file=" + cnf });
	InverterReading r = readingWithId("FROM-FILE");
	deliver(r);
	EXPECT_EQ(checkRows(conn, { r }), "");
	EXPECT_EQ(err(), "");
	stopService(&sp);

	/* the command line wins over the file */
	std::ofstream(cnf) << "[client]\npassword=wrong\n";
	sp = startService(serviceDbOptions({ "--silent",
	    "--mysql-defaults-file=" + cnf }));
	InverterReading given = readingWithId("GIVEN");
	deliver(given);
	EXPECT_EQ(checkRows(conn, { r, given }), "");
	EXPECT_EQ(err(), "");
	stopService(&sp);

	/* the library passes over a file it cannot read: refused at once */
	std::string missing = dir + "/missing.cnf";
	sp = startService({ "--mysql-host=127.0.0.1",
	    "--mysql-defaults-file=" + missing }, false);
	int status = waitService(&sp, 10000);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 6) << status;
	EXPECT_EQ(err(), "voduvuzazozovartcp: --mysql-defaults-file=" + missing +
	    ": No such file or directory\n");
}

/*
 * A message longer than the worker reads (511 bytes): the reading from
 * its first bytes is stored, so the sender must see the orderly close,
 * never the reset that means "not stored" and makes it send again.
 */
TEST_F(Environment, LongMessageIsStoredOnceAndClosedNormally)
{
	sp = startService(serviceDbOptions({ "--silent" }));
	InverterReading r600 = readingWithId("LONG-600");
	SenderRun run = runSender({ "--hex", hexDumpText(messageFor(r600,
	    600)) });
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_NE(run.out.find("the service closed the connection\n"),
	    std::string::npos) << run.out << run.err;
	ASSERT_TRUE(waitForNoChildren(sp.pid, 10000));
	EXPECT_NE(out().find("client: received bytes 511 \n"),
	    std::string::npos);
	EXPECT_NE(out().find("client: 89 bytes after the first 511 discarded\n"),
	    std::string::npos) << out();

	/* too long for one argument: the hex text on standard input */
	InverterReading r64k = readingWithId("LONG-65536");
	std::string hexFile = dir + "/message.hex";
	std::ofstream(hexFile) << hexDumpText(messageFor(r64k, 65536));
	run = runSender({ "--hex", "-" }, hexFile);
	EXPECT_EQ(run.status, 0) << run.err;
	EXPECT_NE(run.out.find("sent 65536 bytes to 127.0.0.1 port 8989\n"
	    "the service closed the connection\n"), std::string::npos)
	    << run.out.substr(run.out.size() > 500 ? run.out.size() - 500 : 0)
	    << run.err;
	ASSERT_TRUE(waitForNoChildren(sp.pid, 10000));
	EXPECT_NE(out().find("client: 65025 bytes after the first 511 "
	    "discarded\n"), std::string::npos) << out();
	EXPECT_EQ(checkRows(conn, { r600, r64k }), "");
	EXPECT_EQ(err(), "");
}

/*
 * A drain that prints a line for each of 900 readings that are in the
 * table already, while other workers print their reports: every line must
 * reach standard output (a pipe, as the journal's) whole.
 */
TEST_F(Environment, LongDrainPrintsWholeLinesBesideOtherWorkers)
{
	const int DUPLICATES = 900;
	/* a unique key of the table's own: each spooled reading is there */
	ASSERT_EQ(dbExec(conn, "ALTER TABLE `vavevizevoz` ADD UNIQUE KEY "
	    "`once` (`inverterid`)"), "");
	ASSERT_EQ(dbExec(conn, "INSERT INTO `vavevizevoz` (`inverterid`, "
	    "`moment`, `temperature`, `p_today`, `p_total`, `h_total`, "
	    "`pv1_u`, `pv1_i`, `pv2_u`, `pv2_i`, `pv3_u`, `pv3_i`, `ac1_u`, "
	    "`ac1_i`, `ac1_f`, `ac1_p`, `ac2_u`, `ac2_i`, `ac2_f`, `ac2_p`, "
	    "`ac3_u`, `ac3_i`, `ac3_f`, `ac3_p`) SELECT CONCAT('DUP-', seq), "
	    "NOW(), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
	    "0, 0 FROM seq_0_to_" + std::to_string(DUPLICATES - 1)), "");
	std::string spool = dir + "/database.spool";
	{
		std::ofstream file(spool);
		char line[SPOOL_LINE_SIZE];
		for (int i = 0; i < DUPLICATES; i++) {
			InverterReading r = readingWithId("DUP-" +
			    std::to_string(i));
			formatSpoolLine(line, sizeof line, &r, time(nullptr));
			file << line;
		}
	}

	int pipefd[2];
	ASSERT_EQ(pipe(pipefd), 0);
	StartConditions how;
	how.stdoutFd = pipefd[1];
	how.waitReady = false;
	sp = startService(serviceDbOptions({ "--spool-file=" + spool }), how);
	close(pipefd[1]);
	std::string console;
	std::thread reader([&] {
		char buf[4096];
		ssize_t n;
		while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
			console.append(buf, (size_t)n);
	});
	ASSERT_TRUE(waitListening(10000));

	/* the first stored reading's worker drains; other workers print
	 * their reports for as long as the drain runs, which ends by cutting
	 * the spool to length 0 */
	InverterReading first = readingWithId("BESIDE-FIRST");
	std::thread drainer([&] {
		EXPECT_TRUE(sendAndAwaitClose(messageFor(first)));
	});
	ASSERT_TRUE(waitUntil([&] { return !childrenOf(sp.pid).empty(); },
	    10000));
	int sent = 1, batches = 0;
	bool drained = waitUntil([&] {
		std::vector<std::vector<unsigned char>> blocks;
		for (const auto &r : distinctReadings(10, "BESIDE-" +
		    std::to_string(batches++) + "-"))
			blocks.push_back(messageFor(r));
		sent += sendConcurrently(blocks, 4);
		return readFile(spool).empty() || batches == 300;
	}, 60000);
	drainer.join();
	EXPECT_TRUE(drained);
	EXPECT_TRUE(waitForNoChildren(sp.pid, 30000));
	stopService(&sp);
	reader.join();
	close(pipefd[0]);

	std::istringstream in(console);
	std::string line, firstSpliced;
	int whole = 0, spliced = 0;
	while (std::getline(in, line)) {
		if (line.find("Duplicate") == std::string::npos &&
		    line.find("DUP-") == std::string::npos)
			continue;
		int n = -1;
		char rest[64] = "";
		/* the whole line, nothing before it and nothing after */
		if (sscanf(line.c_str(), "Duplicate entry 'DUP-%d' for key "
		    "'once'%63s", &n, rest) == 1 && n >= 0 && n < DUPLICATES)
			whole++;
		else if (spliced++ == 0)
			firstSpliced = line;
	}
	EXPECT_EQ(spliced, 0) << "the first: " << firstSpliced;
	EXPECT_EQ(whole, DUPLICATES);
	EXPECT_EQ(dbValue(conn, "SELECT COUNT(*) FROM vavevizevoz WHERE "
	    "inverterid LIKE 'BESIDE-%'"), std::to_string(sent));
}

/*
 * A hard limit of 1,024 open files and an idle flood of 1,100 connections
 * from one address: the waiting room must leave the listener descriptors
 * to accept with, so that another address's reading is taken at once
 * instead of after the flood's minute of receive time-out.
 */
TEST_F(Environment, IdleFloodUnderALowFileLimitHoldsUpNoOtherAddress)
{
	const int FLOOD = 1100;
	struct rlimit own;
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
	ASSERT_GE(own.rlim_max, (rlim_t)FLOOD + 100) << "the test's own limit";
	struct rlimit raised = { own.rlim_max, own.rlim_max };
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);

	StartConditions how;
	how.maxFiles = 1024;
	sp = startService(serviceDbOptions({ "--silent" }), how);
	EXPECT_TRUE(waitForText(sp.err, "server: the limit of 1024 open files "
	    "leaves room for 960 connections waiting for a worker, not 4096; "
	    "raise it to 4160 (LimitNOFILE=)\n", 10000)) << err();

	for (int i = 0; i < FLOOD; i++) {
		int fd = connectService();
		if (fd == -1)
			break;
		peers.push_back(fd);
	}
	EXPECT_EQ(peers.size(), (size_t)FLOOD);
	/* 32 workers, 960 waiting, the rest reset at once */
	EXPECT_TRUE(waitForText(sp.out, "server: get connection from 127.0.0.1\n",
	    30000, FLOOD)) << err().substr(0, 2000);

	InverterReading r = readingWithId("OTHER-ADDRESS");
	auto start = std::chrono::steady_clock::now();
	EXPECT_TRUE(sendAndAwaitClose(messageFor(r), "127.0.0.2"));
	auto waited = std::chrono::duration_cast<std::chrono::seconds>(
	    std::chrono::steady_clock::now() - start).count();
	/* generous: the fault made it wait for the flood's 60 s time-out */
	EXPECT_LT(waited, 30) << "the other address waited " << waited << " s";
	EXPECT_EQ(checkRows(conn, { r }), "");
	EXPECT_EQ(countText(err(), "accept: "), 0u) << err().substr(0, 2000);

	closePeers();
	EXPECT_TRUE(waitForNoChildren(sp.pid, 60000));
	EXPECT_EQ(countText(readFile(sp.err), "server: the limit of"), 1u);
	setrlimit(RLIMIT_NOFILE, &own);
}

} // namespace
