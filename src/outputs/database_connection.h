#ifndef OUTPUTS_DATABASE_CONNECTION_H
#define OUTPUTS_DATABASE_CONNECTION_H

#include <mysql.h>

#include "outputs/database_output.h"

/*
 * Opens a connection to db with the output's time-outs and character set,
 * with autocommit on whatever the server's default: an INSERT that the
 * server confirmed is committed.
 * Returns 0, or -1 when it failed; *conn is then the handle holding the
 * library's error text (to be closed by the caller), or nullptr when no
 * handle could be had at all.
 */
int connectDatabase(const DatabaseSettings *db, MYSQL **conn);

/*
 * Sends the INSERT of one reading, with moment as the SQL expression for
 * its `moment`. Returns mysql_query's result: 0 when the row was stored.
 */
int insertReading(MYSQL *conn, const InverterReading *r, const char *moment);

#endif
