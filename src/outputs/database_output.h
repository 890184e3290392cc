#ifndef OUTPUTS_DATABASE_OUTPUT_H
#define OUTPUTS_DATABASE_OUTPUT_H

#include <cstdint>
#include <ctime>

#include "message/inverter_reading.h"

/* Where the rows go and as whom: the database output's own settings. */
struct DatabaseSettings {
	char mysql_host[100] = "";
	char mysql_user[32] = "voduvuzazozovar";
	char mysql_pass[32] = "";
	/* an option file the client library reads, for the password */
	char mysql_defaults_file[250] = "";
	char mysql_db[100] = "wattledger";
	uint32_t mysql_port = 3306;
	/* readings per transaction of the one database writer; 0: none,
	 * each worker stores its own reading */
	int mysql_batch = 0;
};

/* The most readings in one transaction of the database writer. */
constexpr int MYSQL_BATCH_MAX = 10000;

/*
 * Sets up the client library once, in the listener, so that every worker
 * inherits it instead of repeating it in its own mysql_init.
 */
void prepareDatabaseOutput(void);

/*
 * An option file named by --mysql-defaults-file= is read by the client
 * library at each connect, which passes over a file it cannot read: so
 * it must be readable at start-up. Returns 0, or -1 with a one-line
 * reason in why.
 */
int checkDefaultsFile(const DatabaseSettings *db, char *why, size_t whylen);

/*
 * Inserts the reading as one row of `vavevizevoz` over a connection of its
 * own. Returns 0 when the row was stored, -1 after reporting why not.
 * With a spool file (spool not nullptr) a reading that was not stored is
 * kept there with its arrival time, and after a stored one the readings
 * that the spool holds follow over the same connection.
 */
int storeDatabaseRecord(const DatabaseSettings *db, const InverterReading *r,
    time_t arrival, const char *spool);

#endif
