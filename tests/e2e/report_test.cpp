/*
 * voduvuzazozovartcp-report against a real MariaDB server, its page opened
 * in headless Chromium: a day of three inverters around the night the
 * clocks go forward in Europe/Berlin, one silent after noon, one with an
 * hour missing. The same readings as a CSV file give the same page.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "message/fields.h"
#include "message/record_line.h"
#include "support/database_fixture.h"
#include "support/mariadb_server.h"
#include "support/messages.h"
#include "support/process.h"

namespace {

const char ZONE[] = "Europe/Berlin";
const char DAY[] = "2026-03-29";	/* 02:00 becomes 03:00 */
const char DASHBOARD_PASS[] = "board-3";

/* the ids: a comma and a double quote are quoted in the CSV file, and
 * 0xE9 is the latin1 e acute */
const std::string STEADY = "INV-A";
const std::string SILENT = "INV,B";
const std::string GAPPY = "INV<C>\"&\xe9";
const std::string OLD = "OLD-D";

struct Result {
	int status = -1;
	std::string out, err;
};

Result
runReport(const std::string &dir, const std::vector<std::string> &args)
{
	Spawn s;
	Result r;

	s.program = REPORT_BINARY;
	s.argv = { "voduvuzazozovartcp-report" };
	s.argv.insert(s.argv.end(), args.begin(), args.end());
	s.out = dir + "/report.out";
	s.err = dir + "/report.err";
	s.env = { std::string("TZ=") + ZONE };
	unlink(s.out.c_str());
	unlink(s.err.c_str());
	int status = runProcess(s, 120000);
	r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	r.out = readFile(s.out);
	r.err = readFile(s.err);
	return r;
}

std::vector<std::string>
dashboardOptions(void)
{
	return { "--mysql-host=127.0.0.1", "--mysql-user=dashboard",
	    std::string("--mysql-pass=") + DASHBOARD_PASS };
}

/* encodeURIComponent of the id as the page shows it: latin1 in UTF-8 */
std::string
uriOf(const std::string &id)
{
	std::string out;
	for (unsigned char c : id) {
		std::string utf8;
		if (c < 0x80)
			utf8 = (char)c;
		else {
			utf8 += (char)(0xC0 | c >> 6);
			utf8 += (char)(0x80 | (c & 0x3F));
		}
		for (unsigned char u : utf8) {
			char hex[4];
			if (isalnum(u) || strchr("-_.!~*'()", u) != nullptr)
				out += (char)u;
			else {
				snprintf(hex, sizeof hex, "%%%02X", u);
				out += hex;
			}
		}
	}
	return out;
}

std::string
energyText(long hundredths)
{
	char text[32];
	snprintf(text, sizeof text, "%ld.%02ld", hundredths / 100, hundredths % 100);
	return text;
}

class Report : public ServiceWithDatabase {
protected:
	std::string csv;
	std::string rows;		/* VALUES of the INSERT */
	int pending = 0;
	std::map<std::string, long> energy;	/* the day's last counters */

	void SetUp() override
	{
		ServiceWithDatabase::SetUp();
		csv = dir + "/readings.csv";
		/* the read-only user, as the README sets it up */
		ASSERT_EQ(dbExec(conn, std::string("CREATE USER IF NOT EXISTS "
		    "'dashboard'@'%' IDENTIFIED BY '") + DASHBOARD_PASS + "'"), "");
		ASSERT_EQ(dbExec(conn, "GRANT SELECT ON wattledger.vavevizevoz TO "
		    "'dashboard'@'%'"), "");
	}

	/* One reading, into the table as the service inserts it (with the
	 * moment given) and into the CSV file as the service writes it. */
	void store(const std::string &id, const struct tm &local, long power,
	    long today)
	{
		InverterReading r = sampleReading();
		snprintf(r.p_id, sizeof r.p_id, "%s", id.c_str());
		r.p_pac1 = (short)(power / 3);
		r.p_pac2 = (short)(power / 3);
		r.p_pac3 = (short)(power - 2 * (power / 3));
		r.p_etoday = today;

		char line[RECORD_LINE_SIZE], stamp[TIMESTAMP_SIZE];
		int n = formatRecordLine(line, sizeof line, &r, &local);
		appendCsv(line, (size_t)n);

		formatTimestamp(stamp, sizeof stamp, &local);
		char escaped[2 * sizeof r.p_id + 1];
		mysql_real_escape_string(conn, escaped, r.p_id, strlen(r.p_id));
		rows += std::string(rows.empty() ? "" : ",") + "('" + escaped +
		    "','" + stamp + "'";
		for (const ReadingField &f : READING_FIELDS) {
			char value[FIELD_TEXT_SIZE];
			formatFieldPrintf(value, sizeof value, &r, &f);
			rows += std::string(",") + value;
		}
		rows += ")";
		if (++pending == 500)
			flush();
		/* stored in time order: the day's last is the last stored */
		if (strncmp(stamp, DAY, 10) == 0)
			energy[id] = today;
	}

	void appendCsv(const char *line, size_t n)
	{
		FILE *fp = fopen(csv.c_str(), "a");
		ASSERT_NE(fp, nullptr);
		fwrite(line, 1, n, fp);
		fclose(fp);
	}

	void flush()
	{
		if (pending == 0)
			return;
		std::string sql = "INSERT INTO vavevizevoz (inverterid,moment";
		for (const ReadingField &f : READING_FIELDS)
			sql += std::string(",") + f.column;
		ASSERT_EQ(dbExec(conn, sql + ") VALUES " + rows), "");
		rows.clear();
		pending = 0;
	}

	/*
	 * Every minute from 23:00 the evening before to 00:30 after the day,
	 * by the clock of Europe/Berlin, which goes from 02:00 to 03:00 that
	 * night: the power follows the sun from 06:00 to 20:00, and each
	 * inverter's counter starts again at its midnight. The silent one
	 * sends nothing after 12:00, the gappy one nothing from 10:00 to
	 * 11:00. Two days before, each sent one reading in the evening; an
	 * old inverter's last reading is 40 days before.
	 */
	void fillDay()
	{
		setenv("TZ", ZONE, 1);
		tzset();
		struct tm start = {};
		start.tm_year = 2026 - 1900;
		start.tm_mon = 2;
		start.tm_mday = 28;
		start.tm_hour = 23;
		start.tm_isdst = -1;
		time_t t0 = mktime(&start);
		const struct {
			const std::string *id;
			long peak;
			int offset;	/* seconds into each minute */
		} inverters[] = { { &STEADY, 3000, 5 }, { &SILENT, 2400, 25 },
		    { &GAPPY, 1800, 45 } };
		std::map<std::string, double> counter;
		std::map<std::string, int> counter_day;

		for (time_t t = t0; t <= t0 + 25 * 3600 + 30 * 60; t += 60) {
			for (const auto &inv : inverters) {
				time_t at = t + inv.offset;
				struct tm local;
				localtime_r(&at, &local);
				int minute = local.tm_hour * 60 + local.tm_min;
				bool day = local.tm_mday == 29;
				if (*inv.id == SILENT && day && minute > 12 * 60)
					continue;
				if (*inv.id == SILENT && local.tm_mday == 30)
					continue;
				if (*inv.id == GAPPY && day && minute >= 10 * 60 &&
				    minute < 11 * 60)
					continue;
				double sun = sin(M_PI * (minute - 360) / 840.0);
				long power = minute > 360 && minute < 1200 ?
				    lround(inv.peak * sun) : 0;
				if (counter_day[*inv.id] != local.tm_mday)
					counter[*inv.id] = 0;
				counter_day[*inv.id] = local.tm_mday;
				counter[*inv.id] += power / 60.0 / 10.0;	/* W·min to 0.01 kWh */
				store(*inv.id, local, power, lround(floor(counter[*inv.id])));
			}
		}
		/* two days before, each at its evening's counter */
		struct tm before = start;
		before.tm_mday = 27;
		before.tm_hour = 18;
		mktime(&before);
		for (const auto &inv : inverters)
			store(*inv.id, before, 0, inv.peak * 2 / 3);
		struct tm old = start;
		old.tm_mday = 28 - 40;
		mktime(&old);
		store(OLD, old, 0, 4200);
		flush();
		unsetenv("TZ");
		tzset();
	}
};

/* Runs chromium headless as the test's own browser; its status. */
int
runChromium(const std::string &dir, const std::string &name,
    const std::vector<std::string> &args)
{
	Spawn s;
	s.program = "chromium";
	s.argv = { "chromium", "--headless", "--no-sandbox", "--disable-gpu",
	    "--disable-quic", "--no-first-run", "--disable-background-networking",
	    "--disable-component-update", "--disable-sync",
	    "--user-data-dir=" + dir + "/profile-" + name,
	    "--enable-logging=stderr", "--v=0" };
	s.argv.insert(s.argv.end(), args.begin(), args.end());
	s.out = dir + "/" + name + ".out";
	s.err = dir + "/" + name + ".err";
	int status = runProcess(s, 120000);
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* The URLs chromium asked for, from its net log. */
std::vector<std::string>
netLogUrls(const std::string &path)
{
	std::vector<std::string> urls;
	std::string log = readFile(path);
	const std::string key = "\"url\":\"";
	for (size_t at = log.find(key); at != std::string::npos;
	    at = log.find(key, at + 1)) {
		size_t start = at + key.size();
		urls.push_back(log.substr(start, log.find('"', start) - start));
	}
	return urls;
}

/* The browser's own background requests, which come whatever page it
 * shows (and fail in the test's network namespace). */
bool
browserOwn(const std::string &url)
{
	for (const char *prefix : { "http://update.googleapis.com/service/update2",
	    "https://update.googleapis.com/service/update2",
	    "https://accounts.google.com/ListAccounts",
	    "http://clients2.google.com/time/" }) {
		if (url.rfind(prefix, 0) == 0)
			return true;
	}
	return false;
}

TEST_F(Report, PageOfTheDayInTheBrowser)
{
	fillDay();
	std::string out = REPORT_OUTPUT_DIR;
	mkdir(out.c_str(), 0755);
	std::string page = out + "/report.html";
	std::vector<std::string> args = dashboardOptions();
	args.push_back(std::string("--day=") + DAY);
	args.push_back("--output=" + page);
	Result r = runReport(dir, args);
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");

	/* the same page from the CSV file, to standard output */
	Result fromCsv = runReport(dir, { "--csv-file=" + csv,
	    std::string("--day=") + DAY });
	ASSERT_EQ(fromCsv.status, 0) << fromCsv.err;
	EXPECT_EQ(fromCsv.err, "");
	EXPECT_TRUE(fromCsv.out == readFile(page)) << "the pages differ";

	std::string harness = out + "/harness.html";
	std::string source = readFile(HARNESS_HTML);
	FILE *fp = fopen(harness.c_str(), "w");
	ASSERT_NE(fp, nullptr);
	fputs(source.c_str(), fp);
	fclose(fp);

	std::string netlog = dir + "/net.json";
	ASSERT_EQ(runChromium(dir, "dom", { "--allow-file-access-from-files",
	    "--log-net-log=" + netlog, "--dump-dom", "file://" + harness }), 0)
	    << readFile(dir + "/dom.err");
	for (const char *shot : { "phone:390,1300", "desktop:1280,1150" }) {
		std::string name(shot, strchr(shot, ':') - shot);
		ASSERT_EQ(runChromium(dir, name, { "--hide-scrollbars",
		    std::string("--window-size=") + (strchr(shot, ':') + 1),
		    "--screenshot=" + out + "/report-" + name + ".png",
		    "file://" + page }), 0) << readFile(dir + "/" + name + ".err");
		struct stat st;
		EXPECT_EQ(stat((out + "/report-" + name + ".png").c_str(), &st), 0);
		EXPECT_GT(st.st_size, 10000);
	}

	std::string dom = readFile(dir + "/dom.out");
	size_t from = dom.find("<pre id=\"result\">");
	size_t to = dom.find("</pre>", from);
	ASSERT_NE(from, std::string::npos) << dom;
	std::string result = dom.substr(from + 17, to - from - 17);
	std::ofstream(out + "/dom-result.txt") << result;

	std::map<std::string, std::string> curve, row, bars;
	std::string named, total, resources, phone;
	int curves = -1;
	std::istringstream lines(result);
	for (std::string line; std::getline(lines, line);) {
		std::istringstream words(line);
		std::string kind, id, rest;
		words >> kind;
		if (kind == "curves")
			words >> curves;
		else if (kind == "named")
			std::getline(words >> std::ws, named);
		else if (kind == "total")
			words >> total;
		else if (kind == "resources")
			words >> resources;
		else if (kind == "phone")
			std::getline(words >> std::ws, phone);
		else {
			words >> id;
			std::getline(words >> std::ws, rest);
			(kind == "curve" ? curve : kind == "row" ? row : bars)[id] = rest;
		}
	}

	/* one curve per inverter of the day; the gappy one broken from 10:00
	 * to 11:00 (x in minutes of the day), the steady one whole across the
	 * change of the clocks, the silent one ending at noon */
	EXPECT_EQ(curves, 3) << result;
	std::istringstream gappy(curve[uriOf(GAPPY)]);
	double a0, a1, b0, b1;
	char dash;
	gappy >> a0 >> dash >> a1 >> b0 >> dash >> b1;
	EXPECT_TRUE(gappy && gappy.peek() == EOF) << curve[uriOf(GAPPY)];
	EXPECT_LT(a0, 1.0);
	EXPECT_GE(a1, 9 * 60 + 59.0);
	EXPECT_LT(a1, 10 * 60.0);
	EXPECT_GE(b0, 11 * 60.0);
	EXPECT_LT(b0, 11 * 60 + 1.0);
	EXPECT_GE(b1, 23 * 60 + 59.0);
	std::istringstream steady(curve[uriOf(STEADY)]);
	steady >> a0 >> dash >> a1;
	EXPECT_TRUE(steady && steady.peek() == EOF) << curve[uriOf(STEADY)];
	EXPECT_LT(a0, 1.0);
	EXPECT_GE(a1, 23 * 60 + 59.0);
	std::istringstream silent(curve[uriOf(SILENT)]);
	silent >> a0 >> dash >> a1;
	EXPECT_TRUE(silent && silent.peek() == EOF) << curve[uriOf(SILENT)];
	EXPECT_LE(a1, 12 * 60 + 1.0);

	/* the energy is each counter's last value of the day */
	long sum = 0;
	for (const std::string *id : { &STEADY, &SILENT, &GAPPY }) {
		ASSERT_TRUE(energy.count(*id));
		EXPECT_GT(energy[*id], 100);
		EXPECT_EQ(row[uriOf(*id)], "energy=" + energyText(energy[*id]) +
		    " silent=" + (*id == SILENT ? "yes" : "no")) << *id;
		/* the day before gave 0.00 kWh: no bar */
		EXPECT_EQ(bars[uriOf(*id)], "2") << "the day and two days before";
		sum += energy[*id];
	}
	EXPECT_EQ(total, energyText(sum));
	std::vector<std::string> ids = { uriOf(STEADY), uriOf(SILENT), uriOf(GAPPY) };
	std::sort(ids.begin(), ids.end());
	EXPECT_EQ(named, ids[0] + " " + ids[1] + " " + ids[2]) << "the old one too";
	EXPECT_EQ(resources, "0");
	EXPECT_EQ(phone, "fits");

	/* nothing was asked from the network, and nothing was logged */
	for (const std::string &url : netLogUrls(netlog))
		EXPECT_TRUE(url.rfind("file://", 0) == 0 || browserOwn(url)) << url;
	for (const char *name : { "dom", "phone", "desktop" }) {
		std::string err = readFile(dir + "/" + name + ".err");
		EXPECT_EQ(err.find(":CONSOLE"), std::string::npos) << err;
	}
}

/* Without --day= the day is the newest reading's, here the morning after. */
TEST_F(Report, NewestDayByDefault)
{
	fillDay();
	Result db = runReport(dir, dashboardOptions());
	Result file = runReport(dir, { "--csv-file=" + csv });
	ASSERT_EQ(db.status, 0) << db.err;
	ASSERT_EQ(file.status, 0) << file.err;
	EXPECT_NE(db.out.find("<title>Inverters on 2026-03-30</title>"),
	    std::string::npos);
	EXPECT_TRUE(db.out == file.out) << "the pages differ";
}

TEST_F(Report, DayWithoutReadings)
{
	fillDay();
	for (const std::vector<std::string> &source :
	    { dashboardOptions(), { "--csv-file=" + csv } }) {
		std::vector<std::string> args = source;
		args.push_back("--day=2026-04-05");
		Result r = runReport(dir, args);
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(r.err, "");
		EXPECT_NE(r.out.find("No readings on 2026-04-05."), std::string::npos);
	}
}

/* Each failure: one line on standard error, its own status. */
TEST_F(Report, FailuresGiveOneLineAndTheirStatus)
{
	const struct {
		std::vector<std::string> args;
		int status;
		std::string start;
	} cases[] = {
		{ { "--mysql-host=127.0.0.1", "--mysql-port=3307" }, 3,
		    "voduvuzazozovartcp-report: cannot connect to the database: " },
		{ { "--mysql-host=127.0.0.1", "--mysql-user=dashboard",
		    "--mysql-pass=wrong" }, 3,
		    "voduvuzazozovartcp-report: cannot connect to the database: " },
		/* the service's user may only insert */
		{ { "--mysql-host=127.0.0.1", std::string("--mysql-pass=") + DB_PASS,
		    "--mysql-user=voduvuzazozovar" }, 4,
		    "voduvuzazozovartcp-report: cannot read the table vavevizevoz: " },
		{ { "--csv-file=/nonexistent/readings.csv" }, 5,
		    "voduvuzazozovartcp-report: /nonexistent/readings.csv: No such "
		    "file or directory\n" },
		{ { "--csv-file=readings.csv", "--day=2026-02-29" }, 2,
		    "voduvuzazozovartcp-report: --day=2026-02-29 is not a date " },
		{ { "--csv-file=readings.csv", "--day=yesterday" }, 2,
		    "voduvuzazozovartcp-report: --day=yesterday is not a date " },
		{ { "--csv-file=" + csv, "--output=/nonexistent/report.html" }, 1,
		    "voduvuzazozovartcp-report: /nonexistent/report.html.new: No "
		    "such file or directory\n" },
	};
	appendCsv("", 0);
	for (const auto &c : cases) {
		Result r = runReport(dir, c.args);
		SCOPED_TRACE(c.args.back());
		EXPECT_EQ(r.status, c.status);
		EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << r.err;
		EXPECT_EQ(countText(r.err, "\n"), 1u) << r.err;
		EXPECT_EQ(r.out, "");
	}

}

} // namespace
