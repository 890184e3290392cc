/*
 * Tests the accept throttle: how repeated accept failures are reported to a stream, and which
 * errors pause accepting for ACCEPT_PAUSE_MS.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "service/accept_throttle.h"
#include "support/printed_text.h"

namespace {

/* A storm of failures every 100 ms: one line a second, with the count. */
TEST(AcceptThrottle, StormIsReportedOnceASecondWithItsCount)
{
	AcceptThrottle t;
	initAcceptThrottle(&t);
	std::string out = printedText([&](FILE *f) {
		// 20 failures, at 5000 to 6900 ms. The first is printed at once; the other 19 come out as
		// counts of 10 and 9, and the call at 9000 prints nothing.
		for (long long now = 5000; now < 7000; now += 100)
			acceptFailed(&t, EMFILE, now, f);
		reportAcceptRepeats(&t, 7500, f);	/* the storm is over */
		reportAcceptRepeats(&t, 9000, f);	/* nothing left */
	});
	EXPECT_EQ(out,
	    "accept: Too many open files\n"
	    "accept: Too many open files (10 times since the last report)\n"
	    "accept: Too many open files (9 times since the last report)\n");
}

TEST(AcceptThrottle, OnlyOutOfResourcesPausesTheAccepts)
{
	const struct {
		int err;
		bool pauses;
	} cases[] = {
		{ EMFILE, true }, { ENFILE, true }, { ENOBUFS, true },
		{ ENOMEM, true }, { ECONNABORTED, false }, { EPROTO, false },
	};
	for (const auto &c : cases) {
		AcceptThrottle t;
		initAcceptThrottle(&t);
		// printedText captures the message, so only the throttle state is checked.
		printedText([&](FILE *f) { acceptFailed(&t, c.err, 1000, f); });
		EXPECT_EQ(acceptPaused(&t, 1000), c.pauses) << c.err;
		EXPECT_FALSE(acceptPaused(&t, 1000 + ACCEPT_PAUSE_MS));
		// acceptThrottleDue gives the time the pause ends, or -1 when nothing is due.
		EXPECT_EQ(acceptThrottleDue(&t, 1000),
		    c.pauses ? 1000 + ACCEPT_PAUSE_MS : -1) << c.err;
	}
}

} // namespace
