#include "outputs/database_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "metrics/metrics_store.h"
#include "outputs/database_connection.h"
#include "outputs/database_spool.h"
#include "outputs/spool.h"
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
checkDefaultsFile(const DatabaseSettings *db, char *why, size_t whylen)
{
	if (db->mysql_defaults_file[0] == '\0')
		return 0;
	int fd = open(db->mysql_defaults_file, O_RDONLY | O_CLOEXEC);
	if (fd == -1) {
		snprintf(why, whylen, "voduvuzazozovartcp: "
		    "--mysql-defaults-file=%s: %s", db->mysql_defaults_file,
		    strerror(errno));
		return -1;
	}
	close(fd);
	return 0;
}

int
storeDatabaseRecord(const DatabaseSettings *db, const InverterReading *r,
    time_t arrival, const char *spool)
{
	MYSQL *conn;

	if (connectDatabase(db, &conn) == -1) {
		if (conn == nullptr)
			perror("mysql_init");
		else {
			fprintf(stderr, "%s\n", mysql_error(conn));
			mysql_close(conn);
		}
		spoolAndReport(spool, r, arrival);
		return -1;
	}
	if (insertReading(conn, r, MOMENT_NOW) != 0) {
		printf("%s\n", mysql_error(conn));
		mysql_close(conn);
		spoolAndReport(spool, r, arrival);
		return -1;
	}
	/* counted before the drain, which a kill may cut short */
	countMetric(DATABASE_STORED);
	/* when nothing waits, which is nearly always, this is one stat */
	if (spool != nullptr && spoolHasContent(spool))
		redeliverSpool(conn, spool);
	mysql_close(conn);
	return 0;
}
