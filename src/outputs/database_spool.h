#ifndef OUTPUTS_DATABASE_SPOOL_H
#define OUTPUTS_DATABASE_SPOOL_H

#include <mysql.h>

#include <cstdint>
#include <ctime>

#include "message/inverter_reading.h"

/*
 * Keeps a reading whose INSERT failed in the spool file, when there is
 * one (spool not nullptr), and says where it went on standard output: or
 * on standard error that it is lost, and why.
 */
void spoolAndReport(const char *spool, const InverterReading *r,
    time_t arrival, uint64_t key = 0);

/*
 * After a reading was stored over conn: inserts what the spool holds over
 * the same connection, in its order, each row's `moment` taken from the
 * reading's arrival time, unless another worker drains it already. A
 * failure stops it and keeps the rest for a later worker, and so does the
 * bound on one drain's work. A reading with a key is stored only when its
 * marker is not there yet (see batch_statement.h).
 */
enum DrainOutcome {
	DRAIN_EMPTY,		/* all stored, or nothing to do */
	DRAIN_BUSY,		/* another process drains it */
	DRAIN_MORE,		/* the bound was reached; more wait */
	DRAIN_FAILED,		/* an insert or the file failed; the rest waits */
};
DrainOutcome redeliverSpool(MYSQL *conn, const char *spool);

#endif
