/*
 * Baseline: the least a fork-per-connection server can do. Accept, fork,
 * one receive in the worker, exit; ended workers are reaped by a SIGCHLD
 * handler as in the service. Whatever the service costs above this is its
 * own work.
 */
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bench_listener.h"

static void
reap(int s)
{
	(void)s;
	int saved_errno = errno;

	while (waitpid(-1, nullptr, WNOHANG) > 0)
		;
	errno = saved_errno;
}

int
main(void)
{
	int fd_server = openBenchListener();
	struct sigaction sa;

	memset(&sa, 0, sizeof sa);
	sa.sa_handler = reap;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = SA_RESTART;
	if (sigaction(SIGCHLD, &sa, nullptr) == -1) {
		perror("sigaction");
		return 1;
	}
	for (;;) {
		int fd_client = accept(fd_server, nullptr, nullptr);
		if (fd_client == -1) {
			perror("accept");
			continue;
		}
		pid_t pid = fork();
		if (pid == 0) {
			unsigned char buf[512];

			close(fd_server);
			if (recv(fd_client, buf, sizeof buf - 1, 0) == -1)
				_exit(1);
			close(fd_client);
			_exit(0);
		}
		if (pid == -1)
			perror("fork");
		close(fd_client);
	}
}
