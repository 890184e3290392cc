#ifndef METRICS_METRICS_TEXT_H
#define METRICS_METRICS_TEXT_H

#include <cstddef>

#include "metrics/metrics_store.h"

/* Every family's name begins with this. */
#define METRICS_PREFIX "voduvuzazozovartcp_"

/* Room for the whole text, with a wide margin (it is about 5 kB). */
constexpr size_t METRICS_TEXT_SIZE = 8192;

/*
 * Writes the values as Prometheus's text format, version 0.0.4: each
 * family once, with its HELP and TYPE lines, then its series; every series
 * is written whatever its value, so each exists from the start. version
 * goes into build_info. Returns the length, or -1 when cap is too small.
 */
int formatMetrics(char *buf, size_t cap, const MetricValues *v,
    const char *version);

#endif
