/*
 * Turns the command line into ReportOptions. Each argument is matched by prefix against the text
 * options, then against the port, day, help and version forms. The first unknown or invalid
 * argument stops parsing with a reason. After the loop, exactly one reading source must have been
 * named, unless help or version was asked for.
 */
#include "report/report_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "report/calendar.h"

/* The first and last day a page can be made for: the table's DATETIME
 * reaches from the year 1000, and the page shows 29 days before its day. */
static const char FIRST_DAY[] = "1001-01-01";
static const char LAST_DAY[] = "9999-12-31";

// Maps an option prefix to the ReportOptions string member that its value is stored into.
struct TextOption {
	const char *name;
	std::string ReportOptions::*setting;
};

static const TextOption TEXT_OPTIONS[] = {
	{ "--mysql-host=", &ReportOptions::mysql_host },
	{ "--mysql-user=", &ReportOptions::mysql_user },
	{ "--mysql-pass=", &ReportOptions::mysql_pass },
	{ "--mysql-db=", &ReportOptions::mysql_db },
	{ "--csv-file=", &ReportOptions::csvfile },
	{ "--output=", &ReportOptions::output },
};

// Returns the text after name when arg starts with it, and null otherwise; a bare "--output="
// therefore yields an empty value.
static const char *
valueOf(const char *arg, const char *name)
{
	size_t n = strlen(name);

	return strncmp(arg, name, n) == 0 ? arg + n : nullptr;
}

static int
readPort(ReportOptions *o, const char *text, char *error, size_t errorlen)
{
	char *end;

	errno = 0;
	long port = strtol(text, &end, 10);
	// strtol alone would accept leading blanks, a sign or trailing text, so the first character
	// must be a digit and end must reach the terminator; "+80" and "80x" fail, while "080" gives
	// 80.
	if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 ||
	    port < 1 || port > 65535) {
		snprintf(error, errorlen,
		    "--mysql-port=%s is not a port from 1 to 65535", text);
		return -1;
	}
	o->mysql_port = (unsigned)port;
	return 0;
}

static int
readDay(ReportOptions *o, const char *text, char *error, size_t errorlen)
{
	long first, last;

	// The bounds are parsed into day numbers here so that the comparison below uses the same scale
	// as the given day.
	parseDay(FIRST_DAY, &first);
	parseDay(LAST_DAY, &last);
	if (parseDay(text, &o->day) == -1 || o->day < first || o->day > last) {
		snprintf(error, errorlen,
		    "--day=%s is not a date YYYY-MM-DD from %s to %s", text,
		    FIRST_DAY, LAST_DAY);
		return -1;
	}
	o->day_given = true;
	return 0;
}

static int
readOption(ReportOptions *o, const char *arg, char *error, size_t errorlen)
{
	const char *v;

	for (const TextOption &t : TEXT_OPTIONS) {
		if ((v = valueOf(arg, t.name)) != nullptr) {
			// A repeated option overwrites the earlier value, so the last one counts.
			o->*(t.setting) = v;
			return 0;
		}
	}
	if ((v = valueOf(arg, "--mysql-port=")) != nullptr)
		return readPort(o, v, error, errorlen);
	if ((v = valueOf(arg, "--day=")) != nullptr)
		return readDay(o, v, error, errorlen);
	if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
		o->help = true;
		return 0;
	}
	if (strcmp(arg, "--version") == 0 || strcmp(arg, "-V") == 0) {
		o->version = true;
		return 0;
	}
	snprintf(error, errorlen, "unknown option \"%s\"", arg);
	return -1;
}

int
parseReportArguments(int argc, char *const argv[], ReportOptions *o,
    char *error, size_t errorlen)
{
	for (int i = 1; i < argc; i++) {
		if (readOption(o, argv[i], error, errorlen) == -1)
			return -1;
	}
	// Help and version need no source, so the check below is skipped for them.
	if (o->help || o->version)
		return 0;
	// The comparison is true when both sources are named or neither is, the two cases that leave
	// the source unclear.
	if (o->mysql_host.empty() == o->csvfile.empty()) {
		snprintf(error, errorlen, "name the readings with either "
		    "--mysql-host= or --csv-file=");
		return -1;
	}
	return 0;
}

void
printReportUsage(FILE *out)
{
	// The exit statuses listed here are the values of the REPORT_EXIT_ constants.
	fprintf(out,
	    "Usage: voduvuzazozovartcp-report --mysql-host=HOST [DATABASE OPTIONS] [--day=YYYY-MM-DD] [--output=FILE]\n"
	    "       voduvuzazozovartcp-report --csv-file=FILE [--day=YYYY-MM-DD] [--output=FILE]\n"
	    "Writes one HTML page on a day's readings: the AC power of each inverter over\n"
	    "the day, its energy (the last p_today of the day), peak and last reading,\n"
	    "and the energy of the 30 days ending with the day.\n"
	    "\n"
	    "  --mysql-host=HOST   read the table vavevizevoz on this database server\n"
	    "  --mysql-port=PORT   its TCP port (default 3306)\n"
	    "  --mysql-user=USER   as this user, who needs SELECT only (default dashboard)\n"
	    "  --mysql-pass=PASS   with this password (default none)\n"
	    "  --mysql-db=NAME     in this database (default wattledger)\n"
	    "  --csv-file=FILE     read the record lines the service wrote to FILE instead\n"
	    "  --day=YYYY-MM-DD    the day by the readings' clock (default: the day of\n"
	    "                      the newest reading)\n"
	    "  --output=FILE       write the page to FILE, replacing it whole (default:\n"
	    "                      standard output)\n"
	    "  -h, --help          print this summary and exit\n"
	    "  -V, --version       print the version and exit\n"
	    "\n"
	    "Exit statuses: 0 the page was written (also for a day without readings);\n"
	    "1 it could not be written; 2 a bad option or --day=; 3 the database\n"
	    "cannot be reached; 4 the table cannot be read; 5 the CSV file cannot be\n"
	    "opened or read.\n");
}

void
printReportVersion(FILE *out)
{
	fprintf(out, "voduvuzazozovartcp-report %s\n", VODU_VERSION);
}
