/*
 * Readies the standard descriptors and signals before anything is printed, then parses the
 * options. Help and version end the run at once with 0. Otherwise it warns of unknown options,
 * checks the database defaults file, loads the time zone, limits name lookups, and either runs the
 * checks or starts the listener.
 */
#include <cstdio>
#include <ctime>

#include "error_text.h"
#include "exit_status.h"
#include "outputs/database_output.h"
#include "service/arguments.h"
#include "service/check.h"
#include "service/listener.h"
#include "service/name_lookup.h"
#include "service/settings.h"
#include "service/signals.h"

int
main(int argc, char *argv[])
{
	// Static, so the settings live outside main's stack frame for the whole run.
	static Settings settings;
	char error[ERROR_TEXT_SIZE];

	/* before anything is printed or opened: see signals.h */
	if (openStandardDescriptors() == -1 || setUpSignals() == -1)
		return EXIT_PROCESS_SETUP;
	// A refused option ends the run with its reason on standard error, before help or version are
	// looked at.
	if (parseArguments(argc, argv, &settings, error, sizeof error) == -1) {
		fprintf(stderr, "%s\n", error);
		return EXIT_BAD_OPTION;
	}
	if (settings.help) {
		printUsage(stdout);
		return 0;
	}
	if (settings.version) {
		printVersion(stdout);
		return 0;
	}
	reportUnknownOptions(stderr, argc, argv);
	if (checkDefaultsFile(&settings.db, error, sizeof error) == -1) {
		fprintf(stderr, "%s\n", error);
		return EXIT_BAD_OPTION;
	}

	/* load the time zone once, so that no worker reads it again */
	tzset();
	limitNameLookups();
	if (settings.check)
		return runChecks(&settings);
	printBanner(stdout, &settings);
	if (settings.mysql_enabled)
		prepareDatabaseOutput();
	return runListener(&settings);
}
