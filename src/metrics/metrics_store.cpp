#include "metrics/metrics_store.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

/* Shared between processes, the atomics must not need a lock of their
 * own, which would live in one process only. */
static_assert(std::atomic<uint64_t>::is_always_lock_free);
static_assert(std::atomic<int64_t>::is_always_lock_free);

const HistogramBounds HISTOGRAM_BOUNDS[HISTOGRAM_COUNT] = {
	/* BATCH_READINGS */
	{ 0, 11, { 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024 } },
	/* BATCH_COMMIT_TIME: 1 ms to 10 s */
	{ 6, 13, { 1000, 2500, 5000, 10000, 25000, 50000, 100000, 250000,
	    500000, 1000000, 2500000, 5000000, 10000000 } },
};

struct MetricsStore {
	std::atomic<uint64_t> counters[COUNTER_COUNT];
	std::atomic<int64_t> gauges[GAUGE_COUNT];
	/* each bucket on its own, so that one observation is one add to a
	 * bucket and one to the sum: the +Inf bucket, the total of them
	 * all, always equals the count */
	std::atomic<uint64_t> buckets[HISTOGRAM_COUNT][HISTOGRAM_BOUNDS_MAX + 1];
	std::atomic<uint64_t> sums[HISTOGRAM_COUNT];
};

/* Set once, before the first fork; every process has its copy. */
static MetricsStore *store;

int
openMetricsStore(void)
{
	void *p = mmap(nullptr, sizeof(MetricsStore), PROT_READ | PROT_WRITE,
	    MAP_SHARED | MAP_ANONYMOUS, -1, 0);

	if (p == MAP_FAILED) {
		perror("mmap");
		return -1;
	}
	/* a fresh anonymous mapping is zero: every series starts at 0 */
	store = new (p) MetricsStore;
	for (auto &c : store->counters)
		c.store(0, std::memory_order_relaxed);
	for (auto &g : store->gauges)
		g.store(0, std::memory_order_relaxed);
	for (auto &h : store->buckets)
		for (auto &b : h)
			b.store(0, std::memory_order_relaxed);
	for (auto &sum : store->sums)
		sum.store(0, std::memory_order_relaxed);
	return 0;
}

bool
metricsStoreOpen(void)
{
	return store != nullptr;
}

/*
 * Relaxed order is enough: each value stands alone, and a scrape that
 * sees one counter a step ahead of another is as right as Prometheus
 * needs.
 */
void
countMetric(MetricCounter c)
{
	if (store != nullptr)
		store->counters[c].fetch_add(1, std::memory_order_relaxed);
}

void
setMetricGauge(MetricGauge g, int64_t v)
{
	if (store != nullptr)
		store->gauges[g].store(v, std::memory_order_relaxed);
}

void
raiseMetricGauge(MetricGauge g, int64_t v)
{
	if (store == nullptr)
		return;
	int64_t seen = store->gauges[g].load(std::memory_order_relaxed);
	while (seen < v && !store->gauges[g].compare_exchange_weak(seen, v,
	    std::memory_order_relaxed))
		;
}

void
observeMetric(MetricHistogram h, uint64_t v)
{
	if (store == nullptr)
		return;
	const HistogramBounds &b = HISTOGRAM_BOUNDS[h];
	int i = 0;
	while (i < b.n && v > b.upper[i])
		i++;
	store->buckets[h][i].fetch_add(1, std::memory_order_relaxed);
	store->sums[h].fetch_add(v, std::memory_order_relaxed);
}

void
readMetrics(MetricValues *out)
{
	memset(out, 0, sizeof *out);
	if (store == nullptr)
		return;
	for (int i = 0; i < COUNTER_COUNT; i++)
		out->counters[i] =
		    store->counters[i].load(std::memory_order_relaxed);
	for (int i = 0; i < GAUGE_COUNT; i++)
		out->gauges[i] = store->gauges[i].load(std::memory_order_relaxed);
	for (int h = 0; h < HISTOGRAM_COUNT; h++) {
		for (int i = 0; i <= HISTOGRAM_BOUNDS[h].n; i++)
			out->histograms[h].buckets[i] =
			    store->buckets[h][i].load(std::memory_order_relaxed);
		out->histograms[h].sum =
		    store->sums[h].load(std::memory_order_relaxed);
	}
}
