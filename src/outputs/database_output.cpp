#include "outputs/database_output.h"

#include <cstdio>
#include <cstring>

#include "message/message_format.h"
#include "outputs/database_connection.h"
#include "outputs/statement.h"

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

	if (connectDatabase(db, &conn) == -1) {
		if (conn == nullptr) {
			perror("mysql_init");
			return -1;
		}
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
