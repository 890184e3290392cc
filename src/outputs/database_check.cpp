#include "outputs/database_check.h"

#include <cstdio>

#include "outputs/database_connection.h"
#include "outputs/statement.h"

/*
 * Proves what a worker needs: the login, the database, the table with its
 * columns and the INSERT privilege, by inserting one reading inside a
 * transaction that is then rolled back. The table is InnoDB, so nothing is
 * left behind.
 */
int
checkDatabaseOutput(const DatabaseSettings *db, char *why, size_t whylen)
{
	InverterReading r{};
	MYSQL *conn;
	int rv = -1;

	snprintf(r.p_id, sizeof r.p_id, "CHECK");
	if (connectDatabase(db, &conn) == -1) {
		snprintf(why, whylen, "%s", conn == nullptr ?
		    "mysql_init: no connection handle" : mysql_error(conn));
		mysql_close(conn);
		return -1;
	}
	if (mysql_query(conn, "START TRANSACTION") != 0 ||
	    insertReading(conn, &r, MOMENT_NOW) != 0)
		snprintf(why, whylen, "%s", mysql_error(conn));
	else
		rv = 0;
	if (mysql_query(conn, "ROLLBACK") != 0 && rv == 0) {
		snprintf(why, whylen, "ROLLBACK: %s", mysql_error(conn));
		rv = -1;
	}
	mysql_close(conn);
	return rv;
}
