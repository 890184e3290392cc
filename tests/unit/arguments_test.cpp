/*
 * Tests the command-line parser and the startup banner. scan() passes a list of strings as argv to
 * parseArguments and keeps the return code, the settings and the error text. banner() captures
 * printBanner's output. The tests pin the defaults, that the last value wins, prefix matching,
 * number parsing, length limits, and that the password never shows.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "error_text.h"
#include "service/arguments.h"
#include "support/printed_text.h"

namespace {

struct Scan {
	int rc;
	Settings s;
	std::string error;
};

// args is a copy owned by this call, so the a.data() pointers in argv stay valid through
// parseArguments; its first element is argv[0].
Scan
scan(std::vector<std::string> args)
{
	Scan r{};
	std::vector<char *> argv;
	// Starts empty, so r.error is "" when the parser writes no reason.
	char error[ERROR_TEXT_SIZE] = "";

	for (auto &a : args)
		argv.push_back(a.data());
	r.rc = parseArguments((int)argv.size(), argv.data(), &r.s, error,
	    sizeof error);
	r.error = error;
	return r;
}

std::string
banner(const Settings &s)
{
	return printedText([&](FILE *f) { printBanner(f, &s); });
}

TEST(StartsWith, ComparesOnlyWhenLongEnough)
{
	// startswith(prefix, s) is 1 when s begins with prefix, comparing case-sensitively. An s
	// shorter than prefix gives 0, and an empty prefix matches anything.
	EXPECT_EQ(startswith("--silent", "--silent"), 1);
	EXPECT_EQ(startswith("--silent", "--silentXYZ"), 1);
	EXPECT_EQ(startswith("--silent", "--sil"), 0);
	EXPECT_EQ(startswith("--silent", "--SILENT"), 0);
	EXPECT_EQ(startswith("", "anything"), 1);
}

TEST(ParseArguments, DefaultsAndBannerWithoutOutputs)
{
	// argv[0] alone: MySQL and CSV stay off, so the banner has only the two "enabled" lines.
	Scan r = scan({ "voduvuzazozovartcp" });
	ASSERT_EQ(r.rc, 0);
	EXPECT_STREQ(r.s.db.mysql_user, "voduvuzazozovar");
	EXPECT_STREQ(r.s.db.mysql_db, "wattledger");
	EXPECT_EQ(r.s.db.mysql_port, 3306u);
	EXPECT_EQ(r.s.silent, 0);
	EXPECT_EQ(banner(r.s),
	    "VoduvuzAzozovarTCP\n MySQL enabled : 0\n CSV enabled   : 0\n");
}

TEST(ParseArguments, BannerWithBothOutputsNeverShowsThePassword)
{
	Scan r = scan({ "prog", "--mysql-host=db.local", "--mysql-user=u",
	    "--mysql-pass=secret", "--mysql-db=d", "--mysql-port=3307",
	    "--csv-file=/var/x.csv" });
	ASSERT_EQ(r.rc, 0);
	EXPECT_EQ(r.s.mysql_enabled, 1);
	EXPECT_EQ(r.s.csv_enabled, 1);
	// The password was given but has no line in the banner.
	EXPECT_EQ(banner(r.s),
	    "VoduvuzAzozovarTCP\n"
	    " MySQL enabled : 1\n"
	    " MySQL host    : db.local\n"
	    " MySQL port    : 3307\n"
	    " MySQL user    : u\n"
	    " MySQL db      : d\n"
	    " CSV enabled   : 1\n"
	    " CSV file      : /var/x.csv\n");
}

/* The spool keeps what the database did not take: it shows, and is used,
 * only with the database output on. */
TEST(ParseArguments, SpoolFileGoesWithTheDatabase)
{
	Scan both = scan({ "prog", "--mysql-host=db.local",
	    "--spool-file=/var/lib/x/database.spool" });
	ASSERT_EQ(both.rc, 0);
	EXPECT_EQ(both.s.spool_enabled, 1);
	EXPECT_EQ(banner(both.s),
	    "VoduvuzAzozovarTCP\n"
	    " MySQL enabled : 1\n"
	    " MySQL host    : db.local\n"
	    " MySQL port    : 3306\n"
	    " MySQL user    : voduvuzazozovar\n"
	    " MySQL db      : wattledger\n"
	    " Spool file    : /var/lib/x/database.spool\n"
	    " CSV enabled   : 0\n");

	// A spool file without a database host leaves spool_enabled at 0 and adds no banner line.
	Scan alone = scan({ "prog", "--spool-file=database.spool" });
	EXPECT_EQ(alone.s.spool_enabled, 0);
	EXPECT_EQ(banner(alone.s),
	    "VoduvuzAzozovarTCP\n MySQL enabled : 0\n CSV enabled   : 0\n");

	/* an empty value later on the line turns it off again */
	Scan cleared = scan({ "prog", "--mysql-host=h", "--spool-file=s",
	    "--spool-file=" });
	EXPECT_EQ(cleared.s.spool_enabled, 0);
}

TEST(ParseArguments, FlagsFollowTheFinalValues)
{
	// A user alone does not turn MySQL on; mysql_enabled and csv_enabled follow the host and CSV
	// path left after every argument is read.
	Scan userOnly = scan({ "prog", "--mysql-user=someone" });
	EXPECT_EQ(userOnly.s.mysql_enabled, 0);
	EXPECT_STREQ(userOnly.s.db.mysql_user, "someone");

	Scan cleared = scan({ "prog", "--mysql-host=h", "--csv-file=f",
	    "--mysql-host=", "--csv-file=" });
	EXPECT_EQ(cleared.s.mysql_enabled, 0);
	EXPECT_EQ(cleared.s.csv_enabled, 0);
	EXPECT_EQ(banner(cleared.s),
	    "VoduvuzAzozovarTCP\n MySQL enabled : 0\n CSV enabled   : 0\n");

	Scan later = scan({ "prog", "--mysql-db=a", "--mysql-db=b" });
	EXPECT_STREQ(later.s.db.mysql_db, "b");
}

TEST(ParseArguments, PrefixRules)
{
	// Prefix matching makes "--silentplease" count as --silent. Case matters, and a value must be
	// in the same argument after "=", so "--csv-file" "x" sets nothing.
	EXPECT_EQ(scan({ "prog", "--silentplease" }).s.silent, 1);
	EXPECT_EQ(scan({ "prog", "--SILENT" }).s.silent, 0);
	EXPECT_EQ(scan({ "prog", "--CSV-FILE=x" }).s.csv_enabled, 0);
	EXPECT_EQ(scan({ "prog", "silent", "-s", "--csv-file", "x" }).s.csv_enabled, 0);

	// argv[0] is scanned like any other argument.
	Scan argv0 = scan({ "--csv-file=own.csv" });
	EXPECT_EQ(argv0.s.csv_enabled, 1);
	EXPECT_STREQ(argv0.s.csvfile, "own.csv");
}

// The port is read like scanf %d into an unsigned 32-bit field. Leading spaces and "+" are
// accepted and trailing junk is dropped. With no digits, 3306 stays. Negatives wrap: -1 becomes
// 4294967295 and -2147483648 becomes 2147483648.
TEST(ParseArguments, PortIsReadLikeScanfD)
{
	const struct {
		const char *value;
		uint32_t port;
	} cases[] = {
		{ "42abc", 42 },
		{ "abc", 3306 },
		{ "", 3306 },
		{ "-", 3306 },
		{ "  7000", 7000 },
		{ "+13", 13 },
		{ "-1", 4294967295u },
		{ "2147483647", 2147483647u },
		{ "-2147483648", 2147483648u },
	};
	for (const auto &c : cases) {
		Scan r = scan({ "prog", std::string("--mysql-port=") + c.value });
		EXPECT_EQ(r.rc, 0) << c.value;
		EXPECT_EQ(r.s.db.mysql_port, c.port) << c.value;
	}

	Scan minus = scan({ "prog", "--mysql-host=h", "--mysql-port=-1" });
	// The banner prints the port as signed, so -1 shows again as -1.
	EXPECT_NE(banner(minus.s).find(" MySQL port    : -1\n"), std::string::npos);
}

TEST(ParseArguments, PortOutsideSigned32BitsIsRefused)
{
	// Values outside the signed 32-bit range give rc -1 and an error naming the option.
	for (const char *v : { "2147483648", "-2147483649", "99999999999999999999999" }) {
		Scan r = scan({ "prog", std::string("--mysql-port=") + v });
		EXPECT_EQ(r.rc, -1) << v;
		EXPECT_NE(r.error.find("--mysql-port="), std::string::npos) << r.error;
	}
}

TEST(ParseArguments, OverlongValuesAreRefusedNeverCut)
{
	const struct {
		const char *prefix;
		size_t capacity;
	} cases[] = {
		{ "--mysql-host=", 99 }, { "--mysql-user=", 31 },
		{ "--mysql-pass=", 31 }, { "--mysql-db=", 99 },
		{ "--csv-file=", 249 }, { "--listen=", 255 },
		{ "--spool-file=", 249 },
	};
	for (const auto &c : cases) {
		// A value of exactly capacity characters is accepted; one more is refused with the limit
		// in the message. For example, 31 characters pass for --mysql-user= and 32 fail.
		Scan fits = scan({ "prog", c.prefix + std::string(c.capacity, 'a') });
		EXPECT_EQ(fits.rc, 0) << c.prefix;

		Scan over = scan({ "prog", c.prefix + std::string(c.capacity + 1, 'a') });
		EXPECT_EQ(over.rc, -1) << c.prefix;
		EXPECT_EQ(over.error, std::string("voduvuzazozovartcp: ") + c.prefix +
		    " value is longer than " + std::to_string(c.capacity) +
		    " characters");
	}
	// A value at the limit is stored whole, not cut short.
	Scan host = scan({ "prog", "--mysql-host=" + std::string(99, 'h') });
	EXPECT_EQ(std::string(host.s.db.mysql_host), std::string(99, 'h'));
}

/* A cap of 0, or one read from "12x", would stop the service taking
 * readings: only a whole number from 1 to 100000 is a cap. */
TEST(ParseArguments, WorkerCapsAreWholeNumbersInRange)
{
	// Defaults: 512 workers, 32 per source, and an empty listen address.
	Scan none = scan({ "prog" });
	EXPECT_EQ(none.s.listener.max_workers, 512);
	EXPECT_EQ(none.s.listener.max_per_source, 32);
	EXPECT_STREQ(none.s.listener.listen_address, "");

	Scan set = scan({ "prog", "--max-workers=1", "--max-per-source=100000",
	    "--listen=::1" });
	ASSERT_EQ(set.rc, 0) << set.error;
	EXPECT_EQ(set.s.listener.max_workers, 1);
	EXPECT_EQ(set.s.listener.max_per_source, 100000);
	EXPECT_STREQ(set.s.listener.listen_address, "::1");

	for (const char *prefix : { "--max-workers=", "--max-per-source=" }) {
		// Caps are strict: no sign, no spaces, no trailing junk, no empty value, only 1 to 100000.
		// Every bad value gets the same message.
		for (const char *v : { "", "0", "100001", "-5", "+5", " 5", "12x",
		    "abc", "99999999999999999999999" }) {
			Scan r = scan({ "prog", std::string(prefix) + v });
			EXPECT_EQ(r.rc, -1) << prefix << v;
			EXPECT_EQ(r.error, std::string("voduvuzazozovartcp: ") +
			    prefix + " value is not a number from 1 to 100000");
		}
	}
}

/* The writer's batch size: 0 (no writer) to 10000, whole numbers only;
 * without a database host it is read but changes nothing. */
TEST(ParseArguments, BatchSizeIsAWholeNumberFrom0To10000)
{
	// The batch size defaults to 0. Without a host the banner is the same as with no arguments;
	// with a host a "MySQL batch" line follows the db line.
	EXPECT_EQ(scan({ "prog" }).s.db.mysql_batch, 0);
	for (const char *v : { "0", "1", "64", "10000" }) {
		Scan r = scan({ "prog", std::string("--mysql-batch=") + v });
		ASSERT_EQ(r.rc, 0) << v << r.error;
		EXPECT_EQ(r.s.db.mysql_batch, atoi(v));
		EXPECT_EQ(banner(r.s), banner(scan({ "prog" }).s));
	}
	Scan db = scan({ "prog", "--mysql-host=db", "--mysql-batch=512" });
	EXPECT_NE(banner(db.s).find(" MySQL db      : wattledger\n"
	    " MySQL batch   : 512\n"), std::string::npos) << banner(db.s);
	for (const char *v : { "", "10001", "-1", "+5", " 5", "12x", "abc",
	    "99999999999999999999999" }) {
		Scan r = scan({ "prog", std::string("--mysql-batch=") + v });
		EXPECT_EQ(r.rc, -1) << v;
		EXPECT_EQ(r.error, "voduvuzazozovartcp: --mysql-batch= value is "
		    "not a number from 0 to 10000");
	}
}

/* Off by default and after an empty value; a malformed address stops the
 * start, with the reason. */
TEST(ParseArguments, MetricsListenIsCheckedAtTheScan)
{
	EXPECT_EQ(scan({ "prog" }).s.metrics_enabled, 0);
	// ADDRESS:PORT with a bracketed IPv6 address turns metrics on; a later empty value turns them
	// off.
	Scan on = scan({ "prog", "--metrics-listen=[::1]:9898" });
	ASSERT_EQ(on.rc, 0) << on.error;
	EXPECT_EQ(on.s.metrics_enabled, 1);
	EXPECT_STREQ(on.s.metrics_listen, "[::1]:9898");
	Scan off = scan({ "prog", "--metrics-listen=127.0.0.1:9898",
	    "--metrics-listen=" });
	EXPECT_EQ(off.rc, 0);
	EXPECT_EQ(off.s.metrics_enabled, 0);

	// A bare port is refused at the scan, and the message gives the reason "no :PORT".
	Scan bad = scan({ "prog", "--metrics-listen=9898" });
	EXPECT_EQ(bad.rc, -1);
	EXPECT_EQ(bad.error, "voduvuzazozovartcp: --metrics-listen= value is not "
	    "ADDRESS:PORT: no :PORT");
}

} // namespace
