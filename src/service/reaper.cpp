#include "service/reaper.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void
sigchld_handler(int s)
{
	(void)s;
	/* the code this interrupts may be about to report errno */
	int saved_errno = errno;

	while (waitpid(-1, nullptr, WNOHANG) > 0)
		;
	errno = saved_errno;
}

/* SA_RESTART: an accept interrupted by a worker's end is resumed, not failed */
int
installReaper(void)
{
	struct sigaction sa;

	memset(&sa, 0, sizeof sa);
	sa.sa_handler = sigchld_handler;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = SA_RESTART;
	if (sigaction(SIGCHLD, &sa, nullptr) == -1) {
		perror("sigaction");
		return -1;
	}
	return 0;
}
