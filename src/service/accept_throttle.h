#ifndef SERVICE_ACCEPT_THROTTLE_H
#define SERVICE_ACCEPT_THROTTLE_H

#include <cstdio>

/*
 * Out of descriptors or memory, accept fails again at once for as long as
 * connections wait in the queue: the listener pauses its accepts this long
 * instead of spinning, and reports failures at most once a report interval.
 */
constexpr long long ACCEPT_PAUSE_MS = 100;
constexpr long long ACCEPT_REPORT_INTERVAL_MS = 1000;

struct AcceptThrottle {
	int last_errno;			/* of the failures not yet reported */
	unsigned long unreported;
	long long last_report_ms;	/* -1: nothing reported yet */
	long long paused_until_ms;	/* accepts wait until then */
};

void initAcceptThrottle(AcceptThrottle *t);

/* EMFILE, ENFILE, ENOBUFS, ENOMEM: retrying at once cannot help. */
bool acceptOutOfResources(int err);

/*
 * Counts one failed accept at now_ms and reports it on out when no report
 * was made within the interval. Out of resources, it also pauses the
 * accepts for ACCEPT_PAUSE_MS.
 */
void acceptFailed(AcceptThrottle *t, int err, long long now_ms, FILE *out);

/* Reports the failures still counted once the interval has passed, so
 * that the last repeats of a storm show even when none follows them. */
void reportAcceptRepeats(AcceptThrottle *t, long long now_ms, FILE *out);

bool acceptPaused(const AcceptThrottle *t, long long now_ms);
/* When the throttle next has something to do (end of a pause, a due
 * report), or -1 for nothing. */
long long acceptThrottleDue(const AcceptThrottle *t, long long now_ms);

#endif
