/*
 * Baseline: the least a fork-per-connection server can do. Accept, fork,
 * one receive in the worker, exit; ended workers are reaped by a SIGCHLD
 * handler as in the service. Whatever the service costs above this is its
 * own work.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "service/net.h"
#include "service/reaper.h"

int
main(void)
{
	int fd_server, status;

	if ((status = openListener("", &fd_server)) != 0)
		return status;
	if (installReaper() == -1)
		return 1;
	fflush(stdout);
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
