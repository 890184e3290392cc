/*
 * Baseline: one process that accepts, receives once and closes, with no
 * process per connection. The most this machine gives for one message per
 * connection.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "service/net.h"

int
main(void)
{
	unsigned char buf[512];
	int fd_server, status;

	if ((status = openListener("", &fd_server)) != 0)
		return status;
	fflush(stdout);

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
