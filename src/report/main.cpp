/*
 * Runs the report once. It reads the options, fills the page's data from either the CSV file or
 * the database, settles that data, builds the page and writes it. It stops at the first failure
 * with a message on standard error and the matching exit status.
 */
#include <cstdio>

#include "report/csv_source.h"
#include "report/database_source.h"
#include "report/page_file.h"
#include "report/report_data.h"
#include "report/report_options.h"
#include "report/report_page.h"

static const char PROGRAM[] = "voduvuzazozovartcp-report";

int
main(int argc, char *argv[])
{
	ReportOptions o;
	ReportData data;
	char error[512];

	if (parseReportArguments(argc, argv, &o, error, sizeof error) == -1) {
		fprintf(stderr, "%s: %s\n", PROGRAM, error);
		return REPORT_EXIT_USAGE;
	}
	// Help and version are honoured even when no source is named, because the argument check lets
	// them through without one.
	if (o.help) {
		printReportUsage(stdout);
		return 0;
	}
	if (o.version) {
		printReportVersion(stdout);
		return 0;
	}

	if (!o.csvfile.empty()) {
		long skipped = 0;
		if (readCsvReport(o.csvfile.c_str(), o.day_given, o.day, &data,
		    &skipped, error, sizeof error) == -1) {
			fprintf(stderr, "%s: %s\n", PROGRAM, error);
			return REPORT_EXIT_CSV;
		}
		/* the page is still right for every line that was read */
		if (skipped > 0)
			fprintf(stderr, "%s: %s: %ld lines skipped that are not "
			    "record lines\n", PROGRAM, o.csvfile.c_str(), skipped);
	} else {
		int rv = readDatabaseReport(&o, &data, error, sizeof error);
		if (rv != 0) {
			fprintf(stderr, "%s: %s\n", PROGRAM, error);
			return rv;
		}
	}
	// Pruning and sorting must come after all readings are in and before the page is built.
	settleReportData(&data);

	if (writePage(o.output, reportPage(&data), error, sizeof error) == -1) {
		fprintf(stderr, "%s: %s\n", PROGRAM, error);
		return REPORT_EXIT_OUTPUT;
	}
	return 0;
}
