/*
 * The database writer (--mysql-batch=) against a real MariaDB server:
 * many readings over one connection, each stored exactly once with its
 * values and its arrival time, whatever ends in the middle of a run: the
 * writer, the server, or the connection right after a COMMIT went out.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outputs/spool_line.h"
#include "outputs/statement.h"
#include "support/database_fixture.h"
#include "support/http_client.h"
#include "support/load.h"
#include "support/mariadb_server.h"
#include "support/messages.h"
#include "support/peer.h"
#include "support/proc_status.h"
#include "support/process.h"
#include "support/service_process.h"
#include "support/wait_until.h"

namespace {

const char STARTED[] = "database writer ";

/* The pid of the writer that started last, from its first line. */
pid_t
lastWriter(const std::string &console)
{
	size_t at = console.rfind(STARTED);
	while (at != std::string::npos &&
	    console.compare(console.find(':', at), 10, ": started,") != 0)
		at = at == 0 ? std::string::npos : console.rfind(STARTED, at - 1);
	return at == std::string::npos ? -1 :
	    (pid_t)atoi(console.c_str() + at + strlen(STARTED));
}

/* Arrival times as the CSV lines give them, by id, in Unix seconds. */
std::map<std::string, long long>
csvArrivals(const std::string &csv)
{
	std::map<std::string, long long> arrivals;
	std::istringstream in(csv);
	std::string line;

	while (std::getline(in, line)) {
		struct tm tm{};
		size_t comma = line.find(',');
		strptime(line.substr(0, comma).c_str(), "%Y-%m-%d %H:%M:%S", &tm);
		size_t next = line.find(',', comma + 1);
		arrivals[line.substr(comma + 1, next - comma - 1)] = timegm(&tm);
	}
	return arrivals;
}

class Batch : public ServiceWithDatabase {
protected:
	std::string spool = dir + "/database.spool";

	void SetUp() override
	{
		ServiceWithDatabase::SetUp();
		ASSERT_EQ(dbExec(conn, "TRUNCATE TABLE `vavevizevoz_stored`"), "");
	}

	void startBatching(const std::vector<std::string> &more = {})
	{
		std::vector<std::string> args = { "--silent", "--csv-file=" + csv,
		    "--spool-file=" + spool, "--mysql-batch=64",
		    "--max-per-source=512" };
		args.insert(args.end(), more.begin(), more.end());
		for (const std::string &a : more)
			servers += a.rfind("--metrics-listen=", 0) == 0;
		sp = startService(serviceDbOptions(args));
		ASSERT_TRUE(waitUntil([&] { return lastWriter(out()) > 0; },
		    10000)) << out();
	}

	/* Other children than workers: the metrics server, when on. */
	size_t servers = 0;

	/* Every worker has ended: the children left are the writer and the
	 * servers. */
	bool workersDone(int timeout_ms)
	{
		return waitUntil([&] {
			size_t others = 0;
			pid_t writer = lastWriter(out());
			for (pid_t c : childrenOf(sp.pid))
				others += c != writer;
			return others <= servers;
		}, timeout_ms);
	}

	long serverConnections(void)
	{
		return atol(dbValue(conn, "SELECT VARIABLE_VALUE FROM "
		    "information_schema.GLOBAL_STATUS WHERE "
		    "VARIABLE_NAME = 'CONNECTIONS'").c_str());
	}

	/* "" when each reading's row holds the second its CSV line shows. */
	std::string checkMoments(void)
	{
		auto arrivals = csvArrivals(readFile(csv));
		auto rows = dbRows(conn, "SELECT `inverterid`, "
		    "UNIX_TIMESTAMP(`moment`) FROM `vavevizevoz`");
		for (const auto &row : rows) {
			auto it = arrivals.find(row[0]);
			if (it == arrivals.end())
				return "no CSV line for " + row[0];
			if (atoll(row[1].c_str()) != it->second)
				return row[0] + " stored at " + row[1] +
				    ", arrived at " + std::to_string(it->second);
		}
		return rows.empty() ? "no rows" : "";
	}

	/* Sends the readings, 64 at a time, while fault() runs once the
	 * table holds at least `after` rows; then waits until every reading
	 * is in the table and checks each is there once. */
	void storeThrough(int n, const char *prefix, size_t after,
	    const std::function<void()> &fault, int settle_ms = 60000)
	{
		std::vector<InverterReading> readings =
		    distinctReadings(n, prefix);
		std::atomic<int> delivered{ -1 };
		std::thread senders([&] {
			delivered = sendConcurrently(messagesFor(readings), 64);
		});
		EXPECT_TRUE(waitUntil([&] { return rowCount() >= after; },
		    60000));
		fault();
		senders.join();
		EXPECT_EQ(delivered, n);
		EXPECT_TRUE(workersDone(60000));
		EXPECT_TRUE(waitUntil([&] { return rowCount() >= (size_t)n; },
		    settle_ms)) << rowCount() << " rows\n" << out() << err();
		EXPECT_EQ(checkRows(conn, readings), "");
		EXPECT_EQ(checkMoments(), "");
		EXPECT_TRUE(waitUntil([&] { return readFile(spool).empty(); },
		    10000)) << readFile(spool);
	}
};

/*
 * 3,000 readings at 64 in flight: each stored once, with its values and
 * its arrival second, over the writer's one connection; batches grow
 * under the load by themselves.
 */
TEST_F(Batch, ManyReadingsOnceEachOverOneConnection)
{
	startBatching({ std::string("--metrics-listen=") + METRICS_TEST_LISTEN });
	long before = serverConnections();
	std::vector<InverterReading> readings = distinctReadings(3000, "B");

	EXPECT_EQ(sendConcurrently(messagesFor(readings), 64), 3000);
	ASSERT_TRUE(workersDone(60000));
	EXPECT_LE(serverConnections() - before, 3);
	EXPECT_EQ(checkRows(conn, readings), "");
	EXPECT_EQ(checkMoments(), "");
	EXPECT_EQ(checkCsvLines(readFile(csv), readings), "");
	EXPECT_EQ(err(), "");
	EXPECT_EQ(countText(out(), " spooled to "), 0u);
	/* each worker counts its reading by the writer's answer; the writer
	 * counted each batch before it answered */
	const std::string P = "voduvuzazozovartcp_";
	std::string text = httpGet().body;
	EXPECT_EQ(promtoolCheck(text, dir), "");
	EXPECT_EQ(metricValue(text, P + "readings_total"
	    "{output=\"database\",result=\"stored\"}"), 3000);
	EXPECT_EQ(metricValue(text, P + "batch_readings_sum"), 3000);
	double batches = metricValue(text, P + "batch_readings_count");
	EXPECT_GE(batches, 3000 / 64);
	EXPECT_EQ(metricValue(text, P + "batch_readings_bucket{le=\"64\"}"),
	    batches);
	EXPECT_EQ(metricValue(text, P + "batch_commit_seconds_count"), batches);
	EXPECT_GT(metricValue(text, P + "batch_commit_seconds_sum"), 0);
	/* an answered reading's marker goes with the next batch */
	EXPECT_LE(atol(dbValue(conn, "SELECT COUNT(*) FROM "
	    "`vavevizevoz_stored`").c_str()), 64);

	/* the stop waits for the writer, which says what it did */
	pid_t writer = lastWriter(out());
	ASSERT_EQ(kill(sp.pid, SIGTERM), 0);
	int status = waitService(&sp, 30000);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	std::string stopped = "database writer " + std::to_string(writer) +
	    ": stopped; 3000 readings in " + std::to_string((long)batches) +
	    " batches";
	size_t at = out().find(stopped);
	ASSERT_NE(at, std::string::npos) << out();
	EXPECT_NE(out().find("server: stopped\n", at), std::string::npos);
}

/* A writer killed in the middle of a run: its workers spool what they
 * were not answered, the next writer drains it, nothing twice. */
TEST_F(Batch, WriterKilledMidStream)
{
	startBatching();
	pid_t first = lastWriter(out());

	storeThrough(1500, "K", 300, [&] {
		ASSERT_EQ(kill(first, SIGKILL), 0);
	});
	EXPECT_NE(lastWriter(out()), first);
	EXPECT_NE(err().find("database writer ended by signal 9"),
	    std::string::npos) << err();
}

/* The server killed and started again in the middle of a run. */
TEST_F(Batch, ServerKilledAndRestartedMidStream)
{
	startBatching();
	MariadbServer &db = testDatabase();

	storeThrough(1500, "D", 300, [&] {
		ASSERT_EQ(kill(db.pid, SIGKILL), 0);
		EXPECT_NE(waitProcess(db.pid, 30000), -1);
		db.pid = -1;
		EXPECT_TRUE(waitForText(sp.out, " spooled to ", 30000));
		startServer();
	}, 90000);
}

/*
 * A TCP proxy to the server that, at the given COMMIT, passes the COMMIT
 * on but drops the server's answer and cuts both connections: the client
 * cannot tell whether its transaction was stored.
 */
class CommitCutter {
public:
	explicit CommitCutter(int cut_at) : countdown(cut_at)
	{
		struct sockaddr_in a{};
		int one = 1;

		fd = socket(AF_INET, SOCK_STREAM, 0);
		setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
		a.sin_family = AF_INET;
		a.sin_port = htons(PORT);
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		EXPECT_EQ(bind(fd, (struct sockaddr *)&a, sizeof a), 0);
		EXPECT_EQ(listen(fd, 16), 0);
		acceptor = std::thread([this] { acceptLoop(); });
	}

	~CommitCutter()
	{
		shutdown(fd, SHUT_RDWR);
		acceptor.join();
		{
			std::lock_guard<std::mutex> g(lock);
			for (int s : sockets)
				shutdown(s, SHUT_RDWR);
		}
		for (auto &t : pumps)
			t.join();
		for (int s : sockets)
			close(s);
		close(fd);
	}

	static constexpr int PORT = 3307;
	std::atomic<int> cuts{ 0 };

private:
	int fd;
	std::atomic<int> countdown;
	std::thread acceptor;
	std::mutex lock;
	std::vector<int> sockets;
	std::vector<std::thread> pumps;

	void acceptLoop(void)
	{
		for (;;) {
			int client = accept(fd, nullptr, nullptr);
			if (client == -1)
				return;
			struct sockaddr_in a{};
			a.sin_family = AF_INET;
			a.sin_port = htons(3306);
			a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			int server = socket(AF_INET, SOCK_STREAM, 0);
			if (connect(server, (struct sockaddr *)&a, sizeof a) == -1) {
				close(client);
				close(server);
				continue;
			}
			auto drop = std::make_shared<std::atomic<bool>>(false);
			std::lock_guard<std::mutex> g(lock);
			sockets.push_back(client);
			sockets.push_back(server);
			pumps.emplace_back([=, this] { up(client, server, drop); });
			pumps.emplace_back([=, this] { down(server, client, drop); });
		}
	}

	/* Client to server, packet by packet, watching for statements that
	 * end in COMMIT. */
	void up(int from, int to, std::shared_ptr<std::atomic<bool>> drop)
	{
		std::string buf;
		char chunk[65536];
		ssize_t n;

		while ((n = read(from, chunk, sizeof chunk)) > 0) {
			buf.append(chunk, (size_t)n);
			for (;;) {
				if (buf.size() < 4)
					break;
				size_t len = (unsigned char)buf[0] |
				    (unsigned char)buf[1] << 8 |
				    (unsigned char)buf[2] << 16;
				if (buf.size() < 4 + len)
					break;
				if (len >= 7 && buf[4] == '\x03' &&
				    buf.compare(4 + len - 6, 6, "COMMIT") == 0 &&
				    --countdown == 0)
					*drop = true;
				if (write(to, buf.data(), 4 + len) != (ssize_t)(4 + len))
					return;
				buf.erase(0, 4 + len);
			}
		}
		shutdown(to, SHUT_WR);
	}

	/* Length of a length-encoded integer that starts at p. */
	static size_t lenencSize(unsigned char first)
	{
		return first < 0xfb ? 1 : first == 0xfc ? 3 :
		    first == 0xfd ? 4 : 9;
	}

	/* Whether a result packet is the last of a multi-statement query:
	 * an error, or an OK without "more results exist" (0x0008). */
	static bool lastResult(const std::string &p)
	{
		if (p.empty() || (unsigned char)p[0] == 0xff)
			return true;
		if (p[0] != 0)
			return false;
		size_t at = 1 + lenencSize((unsigned char)p[1]);
		at += lenencSize((unsigned char)p[at]);
		return at + 1 < p.size() && !((unsigned char)p[at] & 0x08);
	}

	/* Server to client; once the COMMIT went out, the answers are
	 * swallowed until the last one, after the COMMIT, and both
	 * connections are cut. */
	void down(int from, int to, std::shared_ptr<std::atomic<bool>> drop)
	{
		std::string held;
		char chunk[65536];
		ssize_t n;

		while ((n = read(from, chunk, sizeof chunk)) > 0) {
			if (!*drop) {
				if (write(to, chunk, (size_t)n) != n)
					break;
				continue;
			}
			held.append(chunk, (size_t)n);
			bool last = false;
			while (!last && held.size() >= 4) {
				size_t len = (unsigned char)held[0] |
				    (unsigned char)held[1] << 8 |
				    (unsigned char)held[2] << 16;
				if (held.size() < 4 + len)
					break;
				last = lastResult(held.substr(4, len));
				held.erase(0, 4 + len);
			}
			if (last) {
				cuts++;
				break;
			}
		}
		shutdown(to, SHUT_RDWR);
		shutdown(from, SHUT_RDWR);
	}
};

/*
 * The connection cut right after a COMMIT reached the server, its answer
 * lost: the writer looks the batch's markers up on a new connection and
 * answers "stored"; nothing is spooled, nothing stored twice.
 */
TEST_F(Batch, CommitAnswerLost)
{
	CommitCutter cutter(5);

	startBatching({ "--mysql-port=" + std::to_string(CommitCutter::PORT) });
	storeThrough(600, "C", 100, [] {});
	EXPECT_EQ(cutter.cuts, 1);
	EXPECT_EQ(countText(out(), " readings were found stored\n"), 1u)
	    << out();
	EXPECT_EQ(countText(out(), " spooled to "), 0u) << out();
	stopService(&sp);
}

/*
 * While the server is away, readings go to the spool, one write per
 * batch; once it is back the writer brings them in by itself, with no
 * reading arriving to set it off, within a minute.
 */
TEST_F(Batch, SpooledReadingsArriveWithoutAnotherMessage)
{
	std::vector<InverterReading> readings = distinctReadings(200, "S");

	startBatching();
	stopServer();
	EXPECT_EQ(sendConcurrently(messagesFor(readings), 64), 200);
	ASSERT_TRUE(workersDone(30000));
	EXPECT_EQ(countText(out(), " spooled to " + spool + "\n"), 200u);
	/* the writer says why, once per batch, not once per reading */
	EXPECT_LT(countText(err(), "\n"), 200u) << err();

	/* the outage lasts long enough for the drain timer to back off to
	 * its longest pause */
	std::this_thread::sleep_for(std::chrono::seconds(35));
	startServer();
	auto back = std::chrono::steady_clock::now();
	ASSERT_TRUE(waitUntil([&] { return rowCount() >= 200; }, 60000));
	EXPECT_LE(std::chrono::steady_clock::now() - back,
	    std::chrono::seconds(60));
	EXPECT_EQ(checkRows(conn, readings), "");
	EXPECT_EQ(checkMoments(), "");
	EXPECT_TRUE(waitUntil([&] { return readFile(spool).empty(); }, 10000));
}

/*
 * A writer that hangs past the 180 s a worker waits: the worker says so
 * and spools its reading with its key. Once the writer goes on, it stores
 * the batch, its answer finds no worker, and its drain finds the copy's
 * key in the batch's marker: the reading is stored once. (This test waits
 * the 180 s.)
 */
TEST_F(Batch, NoAnswerWithin180SecondsSpoolsAndStoresOnce)
{
	startBatching();
	pid_t writer = lastWriter(out());
	ASSERT_EQ(kill(writer, SIGSTOP), 0);
	std::shared_ptr<void> resume(nullptr, [&](void *) {
		kill(writer, SIGCONT);
	});
	auto sent = std::chrono::steady_clock::now();
	ASSERT_TRUE(sendBlock(messagesFor({ readingWithId("HUNG") })[0]));

	const std::string line = "Reading \"HUNG\": no answer from the "
	    "database writer within 180 s\n";
	ASSERT_TRUE(waitForText(sp.err, line, 200000)) << err();
	EXPECT_GE(std::chrono::steady_clock::now() - sent,
	    std::chrono::seconds(179));
	EXPECT_TRUE(waitForText(sp.out, "Reading \"HUNG\" spooled to " +
	    spool + "\n", 10000)) << out();
	EXPECT_EQ(countText(readFile(spool), " key="), 1u) << readFile(spool);
	EXPECT_EQ(rowCount(), 0u);

	ASSERT_EQ(kill(writer, SIGCONT), 0);
	EXPECT_TRUE(waitUntil([&] { return readFile(spool).empty(); },
	    30000)) << readFile(spool) << out() << err();
	EXPECT_EQ(rowCount("`inverterid` = 'HUNG'"), 1u);
	EXPECT_EQ(err(), line);
}

/*
 * A worker killed while it waits for the writer's answer spools nothing;
 * the writer, which has its reading, stores it.
 */
TEST_F(Batch, WorkerKilledWhileWaitingLeavesItsReadingToTheWriter)
{
	startBatching();
	pid_t writer = lastWriter(out());
	ASSERT_EQ(kill(writer, SIGSTOP), 0);
	std::shared_ptr<void> resume(nullptr, [&](void *) {
		kill(writer, SIGCONT);
	});
	ASSERT_TRUE(sendBlock(messagesFor({ readingWithId("KILLED") })[0]));
	pid_t worker = -1;
	ASSERT_TRUE(waitUntil([&] {
		for (pid_t c : childrenOf(sp.pid))
			if (c != writer)
				worker = c;
		return worker > 0;
	}, 10000));
	/* after its CSV line, a worker sleeps only while it waits for the
	 * answer, its request handed in */
	ASSERT_TRUE(waitForText(csv, "KILLED", 10000));
	ASSERT_TRUE(waitUntil([&] { return processState(worker) == 'S'; },
	    10000));
	ASSERT_EQ(kill(worker, SIGKILL), 0);
	ASSERT_TRUE(workersDone(10000));

	ASSERT_EQ(kill(writer, SIGCONT), 0);
	EXPECT_TRUE(waitUntil([&] {
		return rowCount("`inverterid` = 'KILLED'") == 1;
	}, 10000)) << out() << err();
	EXPECT_EQ(readFile(spool), "");
}

/* Stores the reading as the writer would in a batch of two readings
 * with these keys, over c, without COMMIT. */
void
storeUncommitted(MYSQL *c, const InverterReading &r, const char *keys)
{
	char insert[STATEMENT_SIZE];
	ASSERT_EQ(dbExec(c, "START TRANSACTION"), "");
	formatStatement(insert, sizeof insert, &r, r.p_id, "NOW()");
	ASSERT_EQ(dbExec(c, insert), "");
	ASSERT_EQ(dbExec(c, std::string("INSERT INTO `vavevizevoz_stored` "
	    "(`batch_key`,`reading_keys`) VALUES (") +
	    std::string(keys).substr(0, 2) + ",'" + keys + "')"), "");
}

/*
 * Spooled copies with keys, as a writer killed after its COMMIT leaves
 * them, and as a worker that gave up leaves its own beside the writer's:
 * one whose batch is stored, one whose batch another connection is still
 * committing (the drain waits for it), and one not stored, spooled twice.
 * The first drain stores each reading once.
 */
TEST_F(Batch, SpooledCopiesWithKeysAreStoredOnce)
{
	InverterReading done = readingWithId("KEY-DONE");
	InverterReading pending = readingWithId("KEY-PENDING");
	InverterReading fresh = readingWithId("KEY-FRESH");
	std::string lines;
	char line[SPOOL_LINE_SIZE];
	MYSQL *other = dbConnect(testDatabase());
	ASSERT_NE(other, nullptr);

	/* each copy's key is the second of its batch, not the batch's own */
	storeUncommitted(conn, done, "11,22");
	ASSERT_EQ(dbExec(conn, "COMMIT"), "");
	storeUncommitted(other, pending, "33,44");
	const std::pair<const InverterReading *, uint64_t> copies[] = {
		{ &done, 22 }, { &pending, 44 }, { &fresh, 55 }, { &fresh, 55 },
	};
	for (const auto &[r, key] : copies) {
		ASSERT_GT(formatSpoolLine(line, sizeof line, r, time(nullptr),
		    key), 0);
		lines += line;
	}
	std::ofstream(spool) << lines;

	startBatching();
	std::this_thread::sleep_for(std::chrono::seconds(2));
	EXPECT_EQ(rowCount("`inverterid` = 'KEY-FRESH'"), 0u)
	    << "the drain did not wait for the open batch";
	ASSERT_EQ(dbExec(other, "COMMIT"), "");
	mysql_close(other);
	EXPECT_TRUE(waitUntil([&] { return readFile(spool).empty(); },
	    30000)) << readFile(spool) << out() << err();
	for (const char *id : { "KEY-DONE", "KEY-PENDING", "KEY-FRESH" })
		EXPECT_EQ(rowCount(std::string("`inverterid` = '") + id + "'"),
		    1u) << id;
	EXPECT_EQ(err(), "");
}

} // namespace
