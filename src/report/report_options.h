#ifndef REPORT_REPORT_OPTIONS_H
#define REPORT_REPORT_OPTIONS_H

#include <cstddef>
#include <cstdio>
#include <string>

/* Exit statuses of the report, as its manual page lists them. */
constexpr int REPORT_EXIT_OUTPUT = 1;	/* the page could not be written */
constexpr int REPORT_EXIT_USAGE = 2;	/* a bad option or --day= */
constexpr int REPORT_EXIT_CONNECT = 3;	/* the database cannot be reached */
constexpr int REPORT_EXIT_TABLE = 4;	/* the table cannot be read */
constexpr int REPORT_EXIT_CSV = 5;	/* the CSV file cannot be opened or read */

struct ReportOptions {
	/* the database, as the service's options name it; the user is the
	 * read-only one that the README sets up */
	std::string mysql_host;
	std::string mysql_user = "dashboard";
	std::string mysql_pass;
	std::string mysql_db = "wattledger";
	unsigned mysql_port = 3306;
	std::string csvfile;
	std::string output;	/* "" or "-": standard output */
	bool day_given = false;
	long day = 0;		/* see calendar.h */
	bool help = false;
	bool version = false;
};

/*
 * Reads the command line (argv[0] is skipped). Exactly one source must be
 * named, --mysql-host= or --csv-file=. Returns 0, or -1 with a one-line
 * reason in error.
 */
int parseReportArguments(int argc, char *const argv[], ReportOptions *o,
    char *error, size_t errorlen);

void printReportUsage(FILE *out);
void printReportVersion(FILE *out);

#endif
