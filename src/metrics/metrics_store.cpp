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

struct MetricsStore {
	std::atomic<uint64_t> counters[COUNTER_COUNT];
	std::atomic<int64_t> gauges[GAUGE_COUNT];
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
}
