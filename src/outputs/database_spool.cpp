#include "outputs/database_spool.h"

#include <mysqld_error.h>

#include <cstdio>

#include "exit_status.h"
#include "outputs/database_connection.h"
#include "outputs/spool.h"
#include "outputs/statement.h"

/*
 * One drain inserts at most this many readings, and starts no insert
 * after this long, so that a long spool never holds a worker for minutes:
 * the worker of the next stored reading goes on from there.
 */
constexpr int DRAIN_MAX_READINGS = 1000;
constexpr long DRAIN_MAX_MS = 5000;

static long
elapsedMs(const struct timespec *start)
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return (now.tv_sec - start->tv_sec) * 1000 +
	    (now.tv_nsec - start->tv_nsec) / 1000000;
}

void
keepInSpool(const char *spool, const InverterReading *r, time_t arrival)
{
	char id[SAFE_ID_SIZE], why[ERROR_TEXT_SIZE];

	if (spool == nullptr)
		return;
	formatSafeId(id, sizeof id, r->p_id);
	if (spoolReading(spool, r, arrival, why, sizeof why) == 0)
		printf("Reading %s spooled to %s\n", id, spool);
	else
		fprintf(stderr, "Reading %s lost: cannot spool it to %s: %s\n",
		    id, spool, why);
}

void
redeliverSpool(MYSQL *conn, const char *spool)
{
	SpoolDrain d;
	InverterReading r;
	SpoolTime arrival;
	char moment[MOMENT_SIZE];
	struct timespec start;
	const char *rest = "";
	int stored = 0, next;

	if (beginDrain(&d, spool) != 1)
		return;
	clock_gettime(CLOCK_MONOTONIC, &start);
	while ((next = nextSpooled(&d, &r, &arrival)) == 1) {
		formatArrivalMoment(moment, sizeof moment, arrival);
		if (insertReading(conn, &r, moment) != 0) {
			printf("%s\n", mysql_error(conn));
			/* a unique key of the table's own says the row is there */
			if (mysql_errno(conn) != ER_DUP_ENTRY)
				break;
		}
		if (markStored(&d) == -1)
			break;
		if (++stored == DRAIN_MAX_READINGS ||
		    elapsedMs(&start) >= DRAIN_MAX_MS) {
			/* a look ahead, which cuts the file when nothing follows */
			next = nextSpooled(&d, &r, &arrival);
			if (next == 1)
				rest = "; more follow with the next stored reading";
			break;
		}
	}
	if (next != 0 && *rest == '\0')
		rest = "; the rest stays spooled";
	endDrain(&d);
	if (stored > 0 || *rest != '\0')
		printf("Redelivered %d spooled readings from %s%s\n", stored,
		    spool, rest);
}
