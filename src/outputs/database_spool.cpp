#include "outputs/database_spool.h"

#include <mysqld_error.h>

#include <cstdio>

#include "error_text.h"
#include "message/console_lines.h"
#include "metrics/metrics_store.h"
#include "monotonic_clock.h"
#include "outputs/batch_store.h"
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
spoolAndReport(const char *spool, const InverterReading *r, time_t arrival,
    uint64_t key)
{
	char id[SPOOL_ID_SIZE], why[ERROR_TEXT_SIZE];

	/* every INSERT that failed ends here, so here it is counted */
	if (spool == nullptr) {
		countMetric(DATABASE_FAILED);
		return;
	}
	escapeForSpoolLine(id, sizeof id, r->p_id);
	if (appendToSpoolFile(spool, r, arrival, why, sizeof why, key) == 0) {
		countMetric(DATABASE_SPOOLED);
		printf("Reading %s spooled to %s\n", id, spool);
	} else {
		countMetric(DATABASE_LOST);
		fprintf(stderr, "Reading %s lost: cannot spool it to %s: %s\n",
		    id, spool, why);
	}
}

DrainOutcome
redeliverSpool(MYSQL *conn, const char *spool)
{
	SpoolDrain d;
	uint64_t key;
	InverterReading r;
	SpoolTime arrival;
	char moment[MOMENT_SIZE];
	long long start;
	const char *rest = "";
	int stored = 0, next;
	DrainOutcome outcome = DRAIN_FAILED;

	int begun = beginDrain(&d, spool);
	if (begun != 1)
		return begun == 0 && spoolHasContent(spool) ? DRAIN_BUSY :
		    begun == 0 ? DRAIN_EMPTY : DRAIN_FAILED;
	start = monotonicMs() / 1000;
	/* on a Galera node, a spooled reading's key is looked up only once
	 * the node has applied what the cluster committed before, wherever
	 * its batch went; other servers do not know the variable */
	(void)mysql_query(conn, "SET SESSION wsrep_sync_wait = 1");
	while ((next = nextSpooled(&d, &r, &arrival, &key)) == 1) {
		formatArrivalMoment(moment, sizeof moment, arrival);
		if (key != 0) {
			char why[ERROR_TEXT_SIZE];
			if (storeKeyedReading(conn, &r, moment, key, why,
			    sizeof why) == -1) {
				printWholeLine(stdout, "%s", why);
				break;
			}
		} else if (insertReading(conn, &r, moment) != 0) {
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
			if (next == 1) {
				rest = "; more follow with the next stored reading";
				outcome = DRAIN_MORE;
			}
			break;
		}
	}
	if (next != 0 && *rest == '\0')
		rest = "; the rest stays spooled";
	(void)mysql_query(conn, "SET SESSION wsrep_sync_wait = DEFAULT");
	endDrain(&d);
	if (stored > 0 || *rest != '\0')
		printWholeLine(stdout, "Redelivered %d spooled readings from "
		    "%s%s", stored, spool, rest);
	return next == 0 ? DRAIN_EMPTY : outcome;
}
