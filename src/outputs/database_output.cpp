#include "outputs/database_output.h"

#include <mysql.h>

#include <cstdio>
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

void
prepareDatabaseOutput(void)
{
	/*
	 * Nothing depends on this succeeding: after a failure each worker's
	 * mysql_init tries the set-up again and reports what goes wrong.
	 */
	(void)mysql_library_init(0, nullptr, nullptr);
}

int
storeDatabaseRecord(const DatabaseSettings *db, const InverterReading *r)
{
	char stmt_buf[STATEMENT_SIZE];
	char escaped_id[2 * ID_LENGTH + 1];
	MYSQL *conn;
	int nQueryResult;

	conn = mysql_init(nullptr);
	if (conn == nullptr) {
		perror("mysql_init");
		return -1;
	}
	mysql_options(conn, MYSQL_OPT_CONNECT_TIMEOUT, &CONNECT_TIMEOUT);
	mysql_options(conn, MYSQL_OPT_READ_TIMEOUT, &READ_WRITE_TIMEOUT);
	mysql_options(conn, MYSQL_OPT_WRITE_TIMEOUT, &READ_WRITE_TIMEOUT);
	mysql_options(conn, MYSQL_SET_CHARSET_NAME, CONNECTION_CHARSET);

	if (mysql_real_connect(conn, db->mysql_host, db->mysql_user,
	    db->mysql_pass, db->mysql_db, db->mysql_port,
	    nullptr, 0) == nullptr) {
		fprintf(stderr, "%s\n", mysql_error(conn));
		mysql_close(conn);
		return -1;
	}

	/* the id reaches the statement only through the library's escaping */
	mysql_real_escape_string(conn, escaped_id, r->p_id, strlen(r->p_id));
	formatStatement(stmt_buf, sizeof stmt_buf, r, escaped_id, MOMENT_NOW);

	/*
	 * Any result but 0 is a failure: the library gives 1 when the server
	 * refused or dropped the statement, and -1 when it could not even be
	 * sent (for example "Server has gone away").
	 */
	nQueryResult = mysql_query(conn, stmt_buf);
	if (nQueryResult != 0)
		printf("%s\n", mysql_error(conn));
	mysql_close(conn);
	return nQueryResult == 0 ? 0 : -1;
}
