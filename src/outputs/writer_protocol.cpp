#include "outputs/writer_protocol.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

uint64_t
newReadingKey(void)
{
	uint64_t key = 0;

	while (key == 0) {
		ssize_t n = getrandom(&key, sizeof key, 0);
		if (n == (ssize_t)sizeof key)
			continue;
		if (n == -1 && errno == EINTR)
			continue;
		/* no random bytes: the clock and the pid still make keys
		 * that differ between the readings of one day */
		struct timespec ts;
		clock_gettime(CLOCK_REALTIME, &ts);
		key = ((uint64_t)ts.tv_sec << 32) ^ (uint64_t)ts.tv_nsec ^
		    ((uint64_t)getpid() << 40);
	}
	return key;
}

bool
peerIsSameUser(int fd)
{
	struct ucred cred;
	socklen_t len = sizeof cred;

	if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == -1)
		return false;
	return cred.uid == geteuid();
}
