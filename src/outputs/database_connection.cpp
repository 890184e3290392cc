#include "outputs/database_connection.h"

#include <cstring>

#include "message/message_format.h"
#include "outputs/statement.h"

/* A server that does not answer must not hold a worker for ever. */
static const unsigned int CONNECT_TIMEOUT = 10;
static const unsigned int READ_WRITE_TIMEOUT = 30;

/*
 * The id is raw bytes from the inverter. A single-byte character set takes
 * every byte value, so no id is refused for its encoding.
 */
static const char CONNECTION_CHARSET[] = "latin1";

int
connectDatabase(const DatabaseSettings *db, MYSQL **conn)
{
	*conn = mysql_init(nullptr);
	if (*conn == nullptr)
		return -1;
	mysql_options(*conn, MYSQL_OPT_CONNECT_TIMEOUT, &CONNECT_TIMEOUT);
	mysql_options(*conn, MYSQL_OPT_READ_TIMEOUT, &READ_WRITE_TIMEOUT);
	mysql_options(*conn, MYSQL_OPT_WRITE_TIMEOUT, &READ_WRITE_TIMEOUT);
	mysql_options(*conn, MYSQL_SET_CHARSET_NAME, CONNECTION_CHARSET);
	/*
	 * The password from an option file, read by the library itself:
	 * it takes it when no password is passed (nullptr), while the
	 * values passed, from the command line, win over the file's.
	 */
	const char *pass = db->mysql_pass;
	if (db->mysql_defaults_file[0] != '\0') {
		mysql_options(*conn, MYSQL_READ_DEFAULT_FILE,
		    db->mysql_defaults_file);
		if (pass[0] == '\0')
			pass = nullptr;
	}
	if (mysql_real_connect(*conn, db->mysql_host, db->mysql_user, pass,
	    db->mysql_db, db->mysql_port, nullptr, 0) == nullptr)
		return -1;
	/*
	 * A server may start sessions with autocommit off (autocommit=0 in
	 * its configuration): every INSERT would then be rolled back at the
	 * close. Each statement must commit on its own, so that the server's
	 * OK to an INSERT means the row is stored.
	 */
	if (mysql_autocommit(*conn, 1) != 0)
		return -1;
	return 0;
}

/* The id as the body of an SQL string literal, by the client library's
 * escaping for the connection's character set: the only way the id
 * reaches a statement. */
static void
escapeForSql(MYSQL *conn, char *buf, const char *id)
{
	mysql_real_escape_string(conn, buf, id, strlen(id));
}

int
insertReading(MYSQL *conn, const InverterReading *r, const char *moment)
{
	char stmt_buf[STATEMENT_SIZE];
	char escaped_id[2 * ID_LENGTH + 1];

	escapeForSql(conn, escaped_id, r->p_id);
	formatStatement(stmt_buf, sizeof stmt_buf, r, escaped_id, moment);

	/*
	 * Any result but 0 is a failure: the library gives 1 when the server
	 * refused or dropped the statement, and -1 when it could not even be
	 * sent (for example "Server has gone away").
	 */
	return mysql_query(conn, stmt_buf);
}
