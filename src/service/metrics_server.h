#ifndef SERVICE_METRICS_SERVER_H
#define SERVICE_METRICS_SERVER_H

#include <sys/types.h>

#include "service/settings.h"

/*
 * The metrics server is a process of its own, started by the listener
 * before its first worker: it answers GET /metrics on the address of
 * --metrics-listen= from the shared store (metrics/metrics_store.h), and
 * nothing it does can hold up the listener or a worker. Each client costs
 * a fixed slot: at most METRICS_CLIENTS at once (a new one takes the
 * oldest one's slot when all are taken), a request of at most
 * METRICS_REQUEST_SIZE bytes, and METRICS_TIMEOUT_MS from the accept to
 * the last byte of the answer.
 */
constexpr int METRICS_CLIENTS = 8;
constexpr int METRICS_REQUEST_SIZE = 4096;
constexpr int METRICS_TIMEOUT_MS = 5000;

/*
 * With s->metrics_enabled: maps the store, binds the metrics socket and
 * starts the server; fd_server is the listening socket for inverters,
 * which the server closes. Returns 0, or the exit status of the step that
 * failed, reported.
 */
int startMetricsServer(const Settings *s, int fd_server);

/* For --check: whether the metrics socket can be had now; 0, or -1 with
 * the reason in why. */
int checkMetricsPort(const char *text, char *why, size_t whylen);

/* For the listener's reaping: true when pid was the metrics server, whose
 * end, unless asked for, is reported. */
bool metricsServerEnded(pid_t pid, int status);

/* At the stop: ends the server, if it runs, and waits for it. */
void stopMetricsServer(void);

#endif
