/*
 * Renders one snapshot of the metric values as Prometheus text. The SERIES table is walked in
 * order, and each entry names its family, its labels and the store array its value comes from. A
 * family's HELP and TYPE lines go out when its first series comes up. Histograms expand into
 * cumulative buckets, a sum and a count, and build_info ends the text. Everything is written
 * through one TextBuffer, whose len shows at the end whether it fit.
 */
#include "metrics/metrics_text.h"

#include <cinttypes>

#include "message/text_buffer.h"

struct Family {
	const char *name;	/* after METRICS_PREFIX */
	const char *type;
	const char *help;
};

static const Family ACCEPTED = { "connections_accepted_total", "counter",
	"Connections accepted on the inverter port (a balancer's included; not "
	"those to the metrics port)." };
static const Family MESSAGES = { "messages_total", "counter",
	"Messages received, by outcome: handled; too_short, 1 to 142 bytes; "
	"bad_header; no_data, no byte before the peer closed, the receive "
	"failed or the time-out." };
static const Family READINGS = { "readings_total", "counter",
	"Readings by output and result. failed: the output refused it and no "
	"spool keeps it; spooled: kept in the spool; lost: neither stored "
	"nor spooled." };
static const Family REDELIVERED = { "readings_redelivered_total", "counter",
	"Readings inserted into the table from the spool." };
static const Family WORKERS = { "workers", "gauge",
	"Workers alive." };
static const Family WAITING = { "waiting_connections", "gauge",
	"Connections accepted that wait in the waiting room for a worker." };
static const Family SPOOL = { "spool_readings", "gauge",
	"Readings waiting in the spool file (0 without one, NaN when it cannot "
	"be read)." };
static const Family LAST_READING = { "last_reading_timestamp_seconds",
	"gauge", "Arrival time of the last handled message, in Unix seconds "
	"(0 before the first)." };
static const Family START = { "start_time_seconds", "gauge",
	"Start time of the service, in Unix seconds." };
static const Family BATCH_SIZE = { "batch_readings", "histogram",
	"Readings in each batch the database writer sent (--mysql-batch=), "
	"stored or not." };
static const Family BATCH_TIME = { "batch_commit_seconds", "histogram",
	"Time the database writer took to store each batch, from its connect "
	"or first statement to the COMMIT's answer or the failure, in seconds." };

// Where a series takes its value. index picks the counter, gauge or histogram, and the spool value
// uses no index.
enum Source { FROM_COUNTER, FROM_GAUGE, FROM_SPOOL, FROM_HISTOGRAM };

/*
 * One line per series, the series of a family together; a histogram's
 * one entry writes its _bucket, _sum and _count lines.
 */
struct Series {
	const Family *family;
	const char *labels;	/* "" or the text between the braces */
	Source source;
	int index;
};

// The series of one family must follow each other, because formatMetrics writes a header whenever
// the family changes; a split family would get its HELP and TYPE twice.
static const Series SERIES[] = {
	{ &ACCEPTED, "", FROM_COUNTER, CONNECTIONS_ACCEPTED },
	{ &MESSAGES, "outcome=\"handled\"", FROM_COUNTER, MESSAGES_HANDLED },
	{ &MESSAGES, "outcome=\"too_short\"", FROM_COUNTER, MESSAGES_TOO_SHORT },
	{ &MESSAGES, "outcome=\"bad_header\"", FROM_COUNTER,
	    MESSAGES_BAD_HEADER },
	{ &MESSAGES, "outcome=\"no_data\"", FROM_COUNTER, MESSAGES_NO_DATA },
	{ &READINGS, "output=\"csv\",result=\"stored\"", FROM_COUNTER,
	    CSV_STORED },
	{ &READINGS, "output=\"csv\",result=\"failed\"", FROM_COUNTER,
	    CSV_FAILED },
	{ &READINGS, "output=\"database\",result=\"stored\"", FROM_COUNTER,
	    DATABASE_STORED },
	{ &READINGS, "output=\"database\",result=\"spooled\"", FROM_COUNTER,
	    DATABASE_SPOOLED },
	{ &READINGS, "output=\"database\",result=\"lost\"", FROM_COUNTER,
	    DATABASE_LOST },
	{ &READINGS, "output=\"database\",result=\"failed\"", FROM_COUNTER,
	    DATABASE_FAILED },
	{ &REDELIVERED, "", FROM_COUNTER, READINGS_REDELIVERED },
	{ &WORKERS, "", FROM_GAUGE, WORKERS_ALIVE },
	{ &WAITING, "", FROM_GAUGE, WAITING_CONNECTIONS },
	{ &SPOOL, "", FROM_SPOOL, 0 },
	{ &LAST_READING, "", FROM_GAUGE, LAST_READING_TIME },
	{ &START, "", FROM_GAUGE, START_TIME },
	{ &BATCH_SIZE, "", FROM_HISTOGRAM, BATCH_READINGS },
	{ &BATCH_TIME, "", FROM_HISTOGRAM, BATCH_COMMIT_TIME },
};

static void
appendHeader(TextBuffer *t, const Family *f)
{
	appendText(t, "# HELP " METRICS_PREFIX "%s %s\n", f->name, f->help);
	appendText(t, "# TYPE " METRICS_PREFIX "%s %s\n", f->name, f->type);
}

/* v / 10^decimals, exactly, without trailing zeros: 2500 with 6 decimals
 * is "0.0025". */
static void
appendScaled(TextBuffer *t, uint64_t v, int decimals)
{
	uint64_t unit = 1;
	for (int i = 0; i < decimals; i++)
		unit *= 10;
	// For example, 2500000 at 6 decimals gives unit 1000000, whole 2 and frac 500000. Five
	// trailing zeros drop, leaving frac 5 at 1 decimal, printed as "2.5".
	uint64_t frac = v % unit;
	appendText(t, "%" PRIu64, v / unit);
	// A whole value gets no point at all: 1000000 at 6 decimals prints as "1".
	if (frac == 0)
		return;
	while (frac % 10 == 0) {
		frac /= 10;
		decimals--;
	}
	appendText(t, ".%0*" PRIu64, decimals, frac);
}

static void
appendHistogram(TextBuffer *t, const char *name, const HistogramBounds *b,
    const HistogramValues *h)
{
	uint64_t below = 0;

	for (int i = 0; i <= b->n; i++) {
		// The store keeps each bucket's own count, and the running total turns that into the
		// cumulative le count the format wants.
		below += h->buckets[i];
		appendText(t, METRICS_PREFIX "%s_bucket{le=\"", name);
		if (i < b->n)
			appendScaled(t, b->upper[i], b->decimals);
		else
			appendString(t, "+Inf");
		appendText(t, "\"} %" PRIu64 "\n", below);
	}
	appendText(t, METRICS_PREFIX "%s_sum ", name);
	appendScaled(t, h->sum, b->decimals);
	// The count is the running total after the +Inf bucket, so the two always agree.
	appendText(t, "\n" METRICS_PREFIX "%s_count %" PRIu64 "\n", name, below);
}

static void
appendSeries(TextBuffer *t, const Series *s, const MetricValues *v)
{
	// A histogram writes all its lines itself, using the family name as the base of _bucket, _sum
	// and _count.
	if (s->source == FROM_HISTOGRAM) {
		appendHistogram(t, s->family->name, &HISTOGRAM_BOUNDS[s->index],
		    &v->histograms[s->index]);
		return;
	}
	appendString(t, METRICS_PREFIX);
	appendString(t, s->family->name);
	// With an empty label text the name stays bare rather than getting empty braces.
	if (s->labels[0] != '\0')
		appendText(t, "{%s}", s->labels);
	switch (s->source) {
	case FROM_COUNTER:
		appendText(t, " %" PRIu64 "\n", v->counters[s->index]);
		break;
	case FROM_GAUGE:
		appendText(t, " %" PRId64 "\n", v->gauges[s->index]);
		break;
	case FROM_SPOOL:
		/* unknown is not empty: NaN fires no alert and ends no graph */
		if (v->spool_readings < 0)
			appendString(t, " NaN\n");
		else
			appendText(t, " %lld\n", v->spool_readings);
		break;
	case FROM_HISTOGRAM:	/* written whole above */
		break;
	}
}

/* A label value as the format wants it: backslash, double quote and line
 * end escaped. */
static void
appendLabelValue(TextBuffer *t, const char *value)
{
	for (const char *p = value; *p != '\0'; p++) {
		// Only backslash, double quote and line end are escaped; every other byte is appended as
		// it is.
		if (*p == '\\')
			appendString(t, "\\\\");
		else if (*p == '"')
			appendString(t, "\\\"");
		else if (*p == '\n')
			appendString(t, "\\n");
		else
			appendText(t, "%c", *p);
	}
}

int
formatMetrics(char *buf, size_t cap, const MetricValues *v,
    const char *version)
{
	TextBuffer t = textBuffer(buf, cap);
	// No family has been written yet, so the first series always gets its header.
	const Family *last = nullptr;

	for (const Series &s : SERIES) {
		if (s.family != last)
			appendHeader(&t, s.family);
		last = s.family;
		appendSeries(&t, &s, v);
	}
	// build_info's value is the fixed 1, and the version is carried as a label value, escaped
	// since its text is not checked here.
	appendString(&t, "# HELP " METRICS_PREFIX "build_info The version "
	    "that runs, as a label; the value is always 1.\n"
	    "# TYPE " METRICS_PREFIX "build_info gauge\n"
	    METRICS_PREFIX "build_info{version=\"");
	appendLabelValue(&t, version);
	appendString(&t, "\"} 1\n");
	// A text that was cut is refused whole rather than served short; len has kept counting past
	// cap, so the overflow shows here.
	if (t.len >= cap)
		return -1;
	return (int)t.len;
}
