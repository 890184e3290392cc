/*
 * Counts failed accepts, prints at most one report per ACCEPT_REPORT_INTERVAL_MS, and pauses
 * accepts for ACCEPT_PAUSE_MS after running out of descriptors or memory. acceptFailed records
 * each failure and reportAcceptRepeats prints a leftover count. acceptThrottleDue tells the
 * caller's wait when either next needs attention. All share one AcceptThrottle, which
 * initAcceptThrottle must set up first.
 */
#include "service/accept_throttle.h"

#include <cerrno>
#include <cstring>

void
initAcceptThrottle(AcceptThrottle *t)
{
	t->last_errno = 0;
	t->unreported = 0;
	// At -1, reportDue holds for any now_ms, so the very first failure is printed at once.
	t->last_report_ms = -1;
	t->paused_until_ms = 0;
}

bool
acceptOutOfResources(int err)
{
	return err == EMFILE || err == ENFILE || err == ENOBUFS ||
	    err == ENOMEM;
}

static bool
reportDue(const AcceptThrottle *t, long long now_ms)
{
	return t->last_report_ms < 0 ||
	    now_ms - t->last_report_ms >= ACCEPT_REPORT_INTERVAL_MS;
}

/* One failure is told in the perror form, several by their count. */
static void
report(AcceptThrottle *t, long long now_ms, FILE *out)
{
	if (t->unreported == 1)
		fprintf(out, "accept: %s\n", strerror(t->last_errno));
	else
		fprintf(out, "accept: %s (%lu times since the last report)\n",
		    strerror(t->last_errno), t->unreported);
	fflush(out);
	// Restarting the count makes the next report tell only the failures since this one.
	t->unreported = 0;
	t->last_report_ms = now_ms;
}

void
acceptFailed(AcceptThrottle *t, int err, long long now_ms, FILE *out)
{
	t->last_errno = err;
	t->unreported++;
	if (reportDue(t, now_ms))
		report(t, now_ms, out);
	if (acceptOutOfResources(err))
		t->paused_until_ms = now_ms + ACCEPT_PAUSE_MS;
}

void
reportAcceptRepeats(AcceptThrottle *t, long long now_ms, FILE *out)
{
	if (t->unreported > 0 && reportDue(t, now_ms))
		report(t, now_ms, out);
}

bool
acceptPaused(const AcceptThrottle *t, long long now_ms)
{
	return now_ms < t->paused_until_ms;
}

long long
acceptThrottleDue(const AcceptThrottle *t, long long now_ms)
{
	long long due = -1;

	if (acceptPaused(t, now_ms))
		due = t->paused_until_ms;
	if (t->unreported > 0) {
		// With a report at 5000 and a pause until 5100, the report falls due at 6000, so the
		// pause's 5100 is returned.
		long long at = t->last_report_ms + ACCEPT_REPORT_INTERVAL_MS;
		if (due == -1 || at < due)
			due = at;
	}
	return due;
}
