#ifndef METRICS_METRICS_STORE_H
#define METRICS_METRICS_STORE_H

#include <cstdint>

/*
 * The service's counters and gauges, kept where no worker's end can lose
 * them: one shared anonymous mapping that the listener makes before its
 * first fork, so that the listener, every worker and the metrics server
 * see the same memory. Every update is one atomic operation on it; a
 * worker that is killed has added what it added, and nothing is held.
 *
 * Without openMetricsStore (no --metrics-listen=) every call below does
 * nothing, so the outputs count unconditionally.
 */
enum MetricCounter {
	CONNECTIONS_ACCEPTED,
	MESSAGES_HANDLED,
	MESSAGES_TOO_SHORT,	/* 1 to 142 bytes */
	MESSAGES_BAD_HEADER,
	MESSAGES_NO_DATA,	/* no byte, or the receive failed before any */
	CSV_STORED,
	CSV_FAILED,
	DATABASE_STORED,
	DATABASE_SPOOLED,
	DATABASE_LOST,		/* neither stored nor kept in the spool */
	DATABASE_FAILED,	/* not stored, and no spool to keep it */
	READINGS_REDELIVERED,	/* from the spool into the table */
	COUNTER_COUNT
};

enum MetricGauge {
	WORKERS_ALIVE,
	WAITING_CONNECTIONS,
	LAST_READING_TIME,	/* Unix seconds; 0 before the first */
	START_TIME,		/* Unix seconds */
	GAUGE_COUNT
};

/* Observed by the database writer (--mysql-batch=) for each batch it
 * sends, stored or not. */
enum MetricHistogram {
	BATCH_READINGS,		/* readings in the batch */
	BATCH_COMMIT_TIME,	/* microseconds, kept whole so the sum is exact */
	HISTOGRAM_COUNT
};

/* A histogram's buckets: the finite upper bounds, ascending, in the unit
 * it is observed in; one more bucket above them all. */
constexpr int HISTOGRAM_BOUNDS_MAX = 15;
struct HistogramBounds {
	int decimals;	/* the base unit is 10^decimals of the observed */
	int n;
	uint64_t upper[HISTOGRAM_BOUNDS_MAX];
};
extern const HistogramBounds HISTOGRAM_BOUNDS[HISTOGRAM_COUNT];

struct HistogramValues {
	/* observations per bucket, not cumulative; [n] those above every
	 * bound. Their total is the count. */
	uint64_t buckets[HISTOGRAM_BOUNDS_MAX + 1];
	uint64_t sum;
};

/* What one look at the store gives, plus what the server adds itself. */
struct MetricValues {
	uint64_t counters[COUNTER_COUNT];
	int64_t gauges[GAUGE_COUNT];
	HistogramValues histograms[HISTOGRAM_COUNT];
	/* "todo" lines in the spool; 0 without one, -1 when unreadable */
	long long spool_readings;
};

/* Maps the store, all values 0. Returns 0, or -1 reported. */
int openMetricsStore(void);
bool metricsStoreOpen(void);

void countMetric(MetricCounter c);
void setMetricGauge(MetricGauge g, int64_t v);
/* Sets the gauge to v unless it holds a larger value already: workers
 * that end out of order never move it back. */
void raiseMetricGauge(MetricGauge g, int64_t v);
/* Adds v to the histogram's sum and one to the first bucket whose bound
 * is v or more. */
void observeMetric(MetricHistogram h, uint64_t v);

/* Every counter and gauge as it stands (0 without a store);
 * spool_readings is left to the caller. */
void readMetrics(MetricValues *out);

#endif
