#ifndef SERVICE_SETTINGS_H
#define SERVICE_SETTINGS_H

#include <cstdio>

#include "outputs/database_output.h"
#include "service/listener.h"

/*
 * The one settings record of the process. Filled by the argument scan before
 * the listener starts and read-only afterwards: main passes it down, and
 * every worker gets its copy through fork.
 */
struct Settings {
	DatabaseSettings db;
	ListenerSettings listener;
	char csvfile[250] = "";
	char spoolfile[250] = "";	/* readings the database did not take */
	char metrics_listen[270] = "";	/* ADDRESS:PORT of GET /metrics */
	unsigned char silent = 0;
	unsigned char check = 0;	/* check the outputs and the port, then exit */
	unsigned char help = 0;
	unsigned char version = 0;
	unsigned char mysql_enabled = 0;
	unsigned char csv_enabled = 0;
	unsigned char spool_enabled = 0;	/* a spool file and the database */
	unsigned char metrics_enabled = 0;	/* a --metrics-listen= address */
};

void printBanner(FILE *out, const Settings *s);

#endif
