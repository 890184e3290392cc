#ifndef MONOTONIC_CLOCK_H
#define MONOTONIC_CLOCK_H

#include <ctime>

/*
 * Milliseconds on the monotonic clock, for deadlines and elapsed times
 * that a change of the wall clock must not move. Every caller is in a
 * path where clock_gettime on CLOCK_MONOTONIC cannot fail.
 */
inline long long
monotonicMs(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

#endif
