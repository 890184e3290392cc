#ifndef METRICS_METRICS_ADDRESS_H
#define METRICS_METRICS_ADDRESS_H

#include <cstddef>

/* The address and port of --metrics-listen=, split apart. */
struct MetricsAddress {
	char host[256];		/* a literal or a name, without brackets */
	char port[6];		/* 1 to 65535, digits only */
};

/*
 * Splits ADDRESS:PORT: 127.0.0.1:9898, localhost:9898, or an IPv6
 * address in brackets, [::1]:9898. The address must be given (the metrics
 * are never served on every address by omission) and the port must be a
 * number from 1 to 65535. Returns 0, or -1 with the reason in why.
 */
int parseMetricsAddress(const char *text, MetricsAddress *a, char *why,
    size_t whylen);

#endif
