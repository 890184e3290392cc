/*
 * Lifts the soft RLIMIT_NOFILE toward a wanted count, never past the hard limit.
 */
#include "service/descriptor_limit.h"

#include <sys/resource.h>

#include <cstdio>

long
raiseDescriptorLimit(long wanted)
{
	struct rlimit rl;

	if (getrlimit(RLIMIT_NOFILE, &rl) == -1) {
		perror("getrlimit");
		return -1;
	}
	// Only raises: a higher or unlimited soft limit is left as it is.
	if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < (rlim_t)wanted) {
		rlim_t want = (rlim_t)wanted;
		if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < want)
			want = rl.rlim_max;
		rl.rlim_cur = want;
		if (setrlimit(RLIMIT_NOFILE, &rl) == -1) {
			perror("setrlimit");
			return -1;
		}
	}
	// With a soft limit of 1024, a hard limit of 2048 and 4160 wanted, it sets and returns 2048.
	// An unlimited soft limit reports wanted.
	return rl.rlim_cur == RLIM_INFINITY ? wanted : (long)rl.rlim_cur;
}
