#include "outputs/database_spool.h"

#include <mysqld_error.h>

#include <cstdio>

#include "error_text.h"
#include "message/console_lines.h"
#include "metrics/metrics_store.h"
#include "monotonic_clock.h"
#include "outputs/database_connection.h"
#include "outputs/spool.h"
#include "outputs/statement.h"

/*
 * One drain inserts at most this many readings, and starts no insert once
 * this many seconds have begun, so that a long spool never holds a worker
 * (and its sender, who waits for the close) for long: the worker of the
 * next stored reading goes on from there.
 */
constexpr int DRAIN_MAX_READINGS = 1000;
constexpr long long DRAIN_MAX_SECONDS = 5;

void
spoolAndReport(const char *spool, const InverterReading *r, time_t arrival)
{
	char id[SPOOL_ID_SIZE], why[ERROR_TEXT_SIZE];

	/* every INSERT that failed ends here, so here it is counted */
	if (spool == nullptr) {
		countMetric(DATABASE_FAILED);
		return;
	}
	escapeForSpoolLine(id, sizeof id, r->p_id);
	if (appendToSpoolFile(spool, r, arrival, why, sizeof why) == 0) {
		countMetric(DATABASE_SPOOLED);
		printf("Reading %s spooled to %s\n", id, spool);
	} else {
		countMetric(DATABASE_LOST);
		fprintf(stderr, "Reading %s lost: cannot spool it to %s: %s\n",
		    id, spool, why);
	}
}

void
redeliverSpool(MYSQL *conn, const char *spool)
{
	SpoolDrain d;
	InverterReading r;
	SpoolTime arrival;
	char moment[MOMENT_SIZE];
	long long start;
	const char *rest = "";
	int stored = 0, next;

	if (beginDrain(&d, spool) != 1)
		return;
	start = monotonicMs() / 1000;
	while ((next = nextSpooled(&d, &r, &arrival)) == 1) {
		formatArrivalMoment(moment, sizeof moment, arrival);
		if (insertReading(conn, &r, moment) != 0) {
			/* up to a thousand of these: see console_lines.h */
			printWholeLine(stdout, "%s", mysql_error(conn));
			/* a unique key of the table's own says the row is there */
			if (mysql_errno(conn) != ER_DUP_ENTRY)
				break;
		}
		if (markStored(&d) == -1)
			break;
		countMetric(READINGS_REDELIVERED);
		if (++stored == DRAIN_MAX_READINGS ||
		    monotonicMs() / 1000 - start >= DRAIN_MAX_SECONDS) {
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
		printWholeLine(stdout, "Redelivered %d spooled readings from "
		    "%s%s", stored, spool, rest);
}
