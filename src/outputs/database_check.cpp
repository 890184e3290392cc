#include "outputs/database_check.h"

#include <mysql.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "outputs/batch_statement.h"
#include "outputs/database_connection.h"
#include "outputs/statement.h"

/* The engine of `vavevizevoz` and whether it can roll back. */
static const char ENGINE_QUERY[] =
    "SELECT t.ENGINE, e.TRANSACTIONS FROM information_schema.TABLES t "
    "LEFT JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE "
    "WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME = 'vavevizevoz'";

/*
 * 0 when the table's engine cannot roll back, its name then in engine;
 * else 1, also when it cannot be found out: the insert then says why.
 */
static int
canRollBack(MYSQL *conn, char *engine, size_t cap)
{
	int rv = 1;

	if (mysql_query(conn, ENGINE_QUERY) != 0)
		return 1;
	MYSQL_RES *res = mysql_store_result(conn);
	if (res == nullptr)
		return 1;
	MYSQL_ROW row = mysql_fetch_row(res);
	if (row != nullptr && row[0] != nullptr &&
	    (row[1] == nullptr || strcmp(row[1], "YES") != 0)) {
		snprintf(engine, cap, "%s", row[0]);
		rv = 0;
	}
	mysql_free_result(res);
	return rv;
}

/*
 * The INSERT of a reading turned into one of no rows (INSERT ... SELECT
 * ... WHERE 0): it still needs the table, its columns and the INSERT
 * privilege, but stores nothing, where nothing could be rolled back.
 */
static int
insertNoRows(MYSQL *conn, const InverterReading *r)
{
	char stmt[STATEMENT_SIZE], values[STATEMENT_SIZE];

	formatStatement(stmt, sizeof stmt, r, r->p_id, MOMENT_NOW);
	char *v = strstr(stmt, "  VALUES (");
	size_t len = strlen(stmt);
	if (v == nullptr || len < 2 || strcmp(stmt + len - 2, ");") != 0)
		return -1;
	stmt[len - 2] = '\0';
	snprintf(values, sizeof values, "%s", v + strlen("  VALUES ("));
	snprintf(v, sizeof stmt - (size_t)(v - stmt), " SELECT %s FROM DUAL "
	    "WHERE 0", values);
	return mysql_query(conn, stmt);
}

/* Connects as the service would; 0, or -1 with the library's reason. */
static int
connectForCheck(const DatabaseSettings *db, MYSQL **conn, char *why,
    size_t whylen)
{
	if (connectDatabase(db, conn) == 0)
		return 0;
	snprintf(why, whylen, "%s", *conn == nullptr ?
	    "mysql_init: no connection handle" : mysql_error(*conn));
	mysql_close(*conn);
	return -1;
}

/*
 * Proves what a worker needs: the login, the database, the table with its
 * columns and the INSERT privilege, by inserting one reading inside a
 * transaction that is then rolled back. A table that cannot roll back
 * (MyISAM) would keep that row: it gets an insert of no rows instead,
 * and the check says so in why.
 */
int
checkDatabaseOutput(const DatabaseSettings *db, char *why, size_t whylen)
{
	InverterReading r{};
	MYSQL *conn;
	char engine[64];
	int rv = -1;

	snprintf(r.p_id, sizeof r.p_id, "CHECK");
	if (connectForCheck(db, &conn, why, whylen) == -1)
		return -1;
	if (canRollBack(conn, engine, sizeof engine) == 0) {
		if (insertNoRows(conn, &r) != 0)
			snprintf(why, whylen, "%s", mysql_error(conn));
		else {
			snprintf(why, whylen, "without a test row: the table's "
			    "engine %s cannot roll one back", engine);
			rv = 0;
		}
		mysql_close(conn);
		return rv;
	}
	if (mysql_query(conn, "START TRANSACTION") != 0 ||
	    insertReading(conn, &r, MOMENT_NOW) != 0)
		snprintf(why, whylen, "%s", mysql_error(conn));
	else
		rv = 0;
	if (mysql_query(conn, "ROLLBACK") != 0 && rv == 0) {
		snprintf(why, whylen, "ROLLBACK: %s", mysql_error(conn));
		rv = -1;
	} else if (rv == 0 && mysql_warning_count(conn) > 0) {
		/* a table behind the table, a trigger's, did not roll back */
		snprintf(why, whylen, "ROLLBACK: not everything could be rolled "
		    "back; look for a row with the id 'CHECK'");
		rv = -1;
	}
	mysql_close(conn);
	return rv;
}

/* Key 0 is never a reading's. */
static constexpr uint64_t NO_READING_KEY = 0;

/*
 * What the writer needs of the marker table: the table and the INSERT,
 * SELECT and DELETE privileges on it.
 */
int
checkMarkerTable(const DatabaseSettings *db, char *why, size_t cap)
{
	MYSQL *conn;
	char buf[200];
	int rv = -1;

	if (connectForCheck(db, &conn, why, cap) == -1)
		return -1;
	bool ok = mysql_query(conn, "START TRANSACTION") == 0;
	/* every statement the writer and the drain use */
	void (*const statements[])(TextBuffer *) = {
		[](TextBuffer *t) { appendMarkerInsert(t, &NO_READING_KEY, 1); },
		[](TextBuffer *t) { appendBatchLookup(t, NO_READING_KEY); },
		[](TextBuffer *t) { appendReadingLookup(t, NO_READING_KEY); },
		[](TextBuffer *t) { appendMarkerDelete(t, &NO_READING_KEY, 1); },
	};
	for (auto make : statements) {
		TextBuffer t = textBuffer(buf, sizeof buf);
		make(&t);
		ok = ok && mysql_query(conn, buf) == 0;
		MYSQL_RES *res = mysql_store_result(conn);
		if (res != nullptr)
			mysql_free_result(res);
	}
	if (!ok)
		snprintf(why, cap, "%s", mysql_error(conn));
	else
		rv = 0;
	if (mysql_query(conn, "ROLLBACK") != 0 && rv == 0) {
		snprintf(why, cap, "ROLLBACK: %s", mysql_error(conn));
		rv = -1;
	}
	mysql_close(conn);
	return rv;
}
