#include "service/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>

#include "exit_status.h"
#include "service/net.h"
#include "service/reaper.h"
#include "service/worker.h"

static void
acceptLoop(const Settings *st, int fd_server)
{
	struct sockaddr_storage their_addr;
	socklen_t addr_size;
	char s[INET6_ADDRSTRLEN];
	int fd_client;

	for (;;) {
		addr_size = sizeof their_addr;
		fd_client = accept(fd_server, (struct sockaddr *)&their_addr,
		    &addr_size);
		if (fd_client == -1) {
			perror("accept");
			continue;
		}
		printf("Socket accepted %d\n", fd_client);
		inet_ntop(their_addr.ss_family,
		    get_in_addr((struct sockaddr *)&their_addr), s, sizeof s);
		printf("server: get connection from %s\n", s);

		/* a worker must not inherit unwritten lines of the listener */
		fflush(stdout);

		pid_t pid = fork();
		if (pid == 0) {
			close(fd_server);
			doChildProcess(st, fd_client);
		}
		if (pid == -1)
			perror("fork");
		close(fd_client);
	}
}

int
runListener(const Settings *s)
{
	int fd_server, status;

	if ((status = openListener(&fd_server)) != 0)
		return status;
	if (installReaper() == -1)
		return EXIT_SIGACTION;
	puts("server: waiting for connections...");
	fflush(stdout);
	acceptLoop(s, fd_server);
	return 0;
}
