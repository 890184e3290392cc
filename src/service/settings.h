#ifndef SERVICE_SETTINGS_H
#define SERVICE_SETTINGS_H

#include <cstdint>
#include <cstdio>

/*
 * The one settings record of the process. Filled by the argument scan before
 * the listener starts and read-only afterwards, in the listener and in every
 * worker (which gets its copy through fork).
 */
struct Settings {
	char mysql_host[100] = "";
	char mysql_user[32] = "voduvuzazozovar";
	char mysql_pass[32] = "";
	char mysql_db[100] = "wattledger";
	uint32_t mysql_port = 3306;
	char csvfile[250] = "";
	unsigned char silent = 0;
	unsigned char mysql_enabled = 0;
	unsigned char csv_enabled = 0;
};

extern Settings settings;

void printBanner(FILE *out, const Settings *s);

#endif
