#include "support/mariadb_server.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/wait_until.h"

namespace {

/* Debian keeps the server in /usr/sbin, which a plain user's PATH lacks. */
std::string
findProgram(const std::string &name)
{
	std::string path = getenv("PATH") ? getenv("PATH") : "";
	path += ":/usr/sbin:/usr/bin:/sbin:/bin";
	size_t start = 0;

	for (;;) {
		size_t end = path.find(':', start);
		std::string dir = path.substr(start, end - start);
		if (!dir.empty()) {
			std::string candidate = dir + "/" + name;
			if (access(candidate.c_str(), X_OK) == 0)
				return candidate;
		}
		if (end == std::string::npos)
			return "";
		start = end + 1;
	}
}

/* args[0] found in the PATH, with stdin from in (or /dev/null) and both
 * output streams appended to log. */
Spawn
tool(const std::vector<std::string> &args, const std::string &in,
    const std::string &log)
{
	Spawn s;

	s.program = findProgram(args[0]);
	s.argv = args;
	s.in = in;
	s.out = log;
	s.err = log;
	return s;
}

/* Runs a tool to its end; "" or what went wrong, with the tail of its log. */
std::string
runTool(const std::vector<std::string> &args, const std::string &in,
    const std::string &log, int timeout_s)
{
	Spawn s = tool(args, in, log);
	if (s.program.empty())
		return args[0] + " not found";
	int status = runProcess(s, timeout_s * 1000);
	if (status == -1)
		return args[0] + " did not finish in time";
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		std::string text = readFile(log);
		if (text.size() > 2000)
			text = text.substr(text.size() - 2000);
		return args[0] + " failed (wait status " +
		    std::to_string(status) + "): " + text;
	}
	return "";
}

std::string
clientTool(const MariadbServer &db, const std::string &sql,
    const std::string &in)
{
	std::vector<std::string> args = { "mariadb", "--no-defaults",
	    "--socket=" + db.socket, "--user=root" };
	if (!sql.empty())
		args.push_back("--execute=" + sql);
	else
		args.push_back(DB_NAME);
	return runTool(args, in, db.dir + "/client.log", 60);
}

} // namespace

std::string
startMariadb(MariadbServer *db)
{
	std::vector<std::string> args = { "mariadbd", "--no-defaults",
	    "--datadir=" + db->dir + "/data",
	    "--socket=" + db->socket,
	    "--pid-file=" + db->dir + "/mariadbd.pid",
	    "--tmpdir=" + db->dir + "/tmp",
	    "--log-error=" + db->dir + "/error.log",
	    "--bind-address=127.0.0.1",
	    "--port=" + std::to_string(db->port),
	    "--skip-name-resolve",
	    /* the load tests open hundreds of connections at once, and the
	     * fault tests break many of them off */
	    "--max-connections=1000",
	    "--max-connect-errors=1000000",
	    "--innodb-buffer-pool-size=32M",
	    "--innodb-log-file-size=16M",
	    /* a test server need not survive a power cut, but a commit
	     * must survive the server killed (the batch tests kill it) */
	    "--innodb-flush-log-at-trx-commit=2" };
	/* as the test's own user, never as mysql: see createMariadb */
	if (geteuid() == 0)
		args.push_back("--user=root");

	Spawn s = tool(args, "", db->dir + "/mariadbd.log");
	if (s.program.empty())
		return "mariadbd not found";
	db->pid = spawnProcess(s);

	bool ended = false, answered = false;
	waitUntil([&] {
		if ((ended = waitProcess(db->pid, 0) != -1))
			return true;
		MYSQL *conn = dbConnect(*db);
		answered = conn != nullptr;
		if (answered)
			mysql_close(conn);
		return answered;
	}, 60000);
	if (ended) {
		db->pid = -1;
		return "mariadbd ended at start-up: " +
		    readFile(db->dir + "/error.log");
	}
	return answered ? "" : "mariadbd did not answer within 60 s";
}

std::string
createMariadb(MariadbServer *db)
{
	std::string e;

	/* the server and its set-up run as the test's own user (root runs
	 * them with --user=root): the user mysql could not enter this
	 * directory, mode 0700, nor a checkout below /root or mktemp -d */
	db->dir = makeTempDir();
	db->socket = db->dir + "/mariadbd.sock";
	/* a starting server deletes the temporary tables it finds in its
	 * temporary directory: servers side by side must not share one */
	if (mkdir((db->dir + "/tmp").c_str(), 0700) == -1)
		return "mkdir " + db->dir + "/tmp: " + strerror(errno);
	std::vector<std::string> install = { "mariadb-install-db",
	    "--no-defaults", "--datadir=" + db->dir + "/data",
	    "--tmpdir=" + db->dir + "/tmp",
	    "--auth-root-authentication-method=normal", "--skip-test-db",
	    "--skip-name-resolve", "--innodb-log-file-size=16M" };
	if (geteuid() == 0)
		install.push_back("--user=root");
	if (!(e = runTool(install, "", db->dir + "/install.log", 300)).empty())
		return e;
	if (!(e = startMariadb(db)).empty())
		return e;

	/* the operator's guide's set-up steps, with the root account of this server */
	if (!(e = clientTool(*db, std::string("CREATE DATABASE ") + DB_NAME,
	    "")).empty())
		return e;
	if (!(e = clientTool(*db, "", TABLE_SQL_FILE)).empty())
		return e;
	return clientTool(*db, std::string("CREATE USER '") + DB_USER +
	    "'@'%' IDENTIFIED BY '" + DB_PASS + "'; GRANT INSERT ON " +
	    DB_NAME + ".vavevizevoz TO '" + DB_USER + "'@'%'; "
	    "GRANT SELECT, INSERT, DELETE ON " + DB_NAME +
	    ".vavevizevoz_stored TO '" + DB_USER + "'@'%'", "");
}

void
stopMariadb(MariadbServer *db)
{
	if (db->pid <= 0)
		return;
	endProcess(db->pid, 60000);
	db->pid = -1;
}

void
destroyMariadb(MariadbServer *db)
{
	stopMariadb(db);
	if (!db->dir.empty())
		removeTree(db->dir);
	db->dir.clear();
}

std::vector<std::string>
serviceDbOptions(const std::vector<std::string> &more)
{
	/* user, database and port are the service's defaults */
	std::vector<std::string> args = { "--mysql-host=127.0.0.1",
	    std::string("--mysql-pass=") + DB_PASS };

	args.insert(args.end(), more.begin(), more.end());
	return args;
}

MYSQL *
dbConnect(const MariadbServer &db)
{
	unsigned int timeout = 60;
	MYSQL *conn = mysql_init(nullptr);

	if (conn == nullptr)
		return nullptr;
	mysql_options(conn, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
	mysql_options(conn, MYSQL_OPT_READ_TIMEOUT, &timeout);
	mysql_options(conn, MYSQL_OPT_WRITE_TIMEOUT, &timeout);
	mysql_options(conn, MYSQL_SET_CHARSET_NAME, "binary");
	if (mysql_real_connect(conn, "localhost", "root", "", nullptr, 0,
	    db.socket.c_str(), 0) == nullptr) {
		mysql_close(conn);
		return nullptr;
	}
	/* the database may not exist yet while the server is being set up */
	mysql_select_db(conn, DB_NAME);
	return conn;
}

std::string
dbExec(MYSQL *conn, const std::string &sql)
{
	if (mysql_real_query(conn, sql.data(), sql.size()) != 0)
		return mysql_error(conn);
	MYSQL_RES *res = mysql_store_result(conn);
	if (res != nullptr)
		mysql_free_result(res);
	return "";
}

std::vector<std::vector<std::string>>
dbRows(MYSQL *conn, const std::string &sql)
{
	std::vector<std::vector<std::string>> rows;

	if (mysql_real_query(conn, sql.data(), sql.size()) != 0) {
		ADD_FAILURE() << sql << ": " << mysql_error(conn);
		return rows;
	}
	MYSQL_RES *res = mysql_store_result(conn);
	if (res == nullptr)
		return rows;
	unsigned int n = mysql_num_fields(res);
	while (MYSQL_ROW row = mysql_fetch_row(res)) {
		unsigned long *len = mysql_fetch_lengths(res);
		std::vector<std::string> values;
		for (unsigned int i = 0; i < n; i++)
			values.push_back(row[i] ? std::string(row[i], len[i]) :
			    "NULL");
		rows.push_back(values);
	}
	mysql_free_result(res);
	return rows;
}

std::string
dbValue(MYSQL *conn, const std::string &sql)
{
	auto rows = dbRows(conn, sql);
	return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

const char ROW_VALUES[] =
    "CONCAT_WS(',',`temperature`,`p_today`,`p_total`,`h_total`,"
    "`pv1_u`,`pv1_i`,`pv2_u`,`pv2_i`,`pv3_u`,`pv3_i`,"
    "`ac1_u`,`ac1_i`,`ac1_f`,`ac1_p`,`ac2_u`,`ac2_i`,`ac2_f`,`ac2_p`,"
    "`ac3_u`,`ac3_i`,`ac3_f`,`ac3_p`)";

/* A raw value with the decimal point moved by digits places, worked out in
 * integers as the server shows a DECIMAL of that scale. */
static std::string
scaledText(long v, int digits)
{
	char buf[32];
	unsigned long a = v < 0 ? 0UL - (unsigned long)v : (unsigned long)v;
	const char *sign = v < 0 ? "-" : "";

	if (digits == 0)
		snprintf(buf, sizeof buf, "%s%lu", sign, a);
	else {
		unsigned long p = digits == 1 ? 10 : 100;
		snprintf(buf, sizeof buf, "%s%lu.%0*lu", sign, a / p, digits,
		    a % p);
	}
	return buf;
}

std::string
rowTextFor(const InverterReading &r)
{
	const struct {
		long v;
		int digits;
	} values[] = {
		{ r.p_temp, 1 }, { r.p_etoday, 2 }, { r.p_etotal, 1 },
		{ r.p_htotal, 0 },
		{ r.p_vpv1, 1 }, { r.p_ipv1, 1 }, { r.p_vpv2, 1 },
		{ r.p_ipv2, 1 }, { r.p_vpv3, 1 }, { r.p_ipv3, 1 },
		{ r.p_vac1, 1 }, { r.p_iac1, 1 }, { r.p_fac1, 2 }, { r.p_pac1, 0 },
		{ r.p_vac2, 1 }, { r.p_iac2, 1 }, { r.p_fac2, 2 }, { r.p_pac2, 0 },
		{ r.p_vac3, 1 }, { r.p_iac3, 1 }, { r.p_fac3, 2 }, { r.p_pac3, 0 },
	};
	std::string text;

	for (const auto &v : values) {
		if (!text.empty())
			text += ",";
		text += scaledText(v.v, v.digits);
	}
	return text;
}

std::string
checkRows(MYSQL *conn, const std::vector<InverterReading> &readings,
    const std::vector<InverterReading> &optional)
{
	std::map<std::string, const InverterReading *> want, may;
	for (const auto &r : readings)
		want[r.p_id] = &r;
	for (const auto &r : optional)
		may[r.p_id] = &r;

	auto rows = dbRows(conn, std::string("SELECT `inverterid`, ") +
	    ROW_VALUES + " FROM `vavevizevoz`");
	for (const auto &row : rows) {
		auto *from = &want;
		auto it = want.find(row[0]);
		if (it == want.end()) {
			from = &may;
			it = may.find(row[0]);
		}
		if (it == from->end())
			return "unexpected or repeated id '" + row[0] + "'";
		if (row[1] != rowTextFor(*it->second))
			return "row of '" + row[0] + "' holds " + row[1] +
			    ", not " + rowTextFor(*it->second);
		from->erase(it);
	}
	if (!want.empty())
		return std::to_string(want.size()) + " readings have no row, '" +
		    want.begin()->first + "' among them";
	return "";
}

std::string
connectErrorFor(const char *host, int port)
{
	MYSQL *probe = mysql_init(nullptr);
	std::string text;

	if (mysql_real_connect(probe, host, DB_USER, DB_PASS, DB_NAME,
	    (unsigned)port, nullptr, 0) == nullptr)
		text = std::string(mysql_error(probe)) + "\n";
	mysql_close(probe);
	return text;
}
