/*
 * Baseline: one process that accepts, receives once and closes, with no
 * process per connection. The most this machine gives for one message per
 * connection.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "bench_listener.h"

int
main(void)
{
	int fd_server = openBenchListener();
	unsigned char buf[512];

	for (;;) {
		int fd_client = accept(fd_server, nullptr, nullptr);
		if (fd_client == -1) {
			perror("accept");
			continue;
		}
		if (recv(fd_client, buf, sizeof buf - 1, 0) == -1)
			perror("recv");
		close(fd_client);
	}
}
