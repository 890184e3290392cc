#include "service/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "service/worker.h"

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

void *
get_in_addr(struct sockaddr *sa)
{
	if (sa->sa_family == AF_INET)
		return &((struct sockaddr_in *)sa)->sin_addr;
	return &((struct sockaddr_in6 *)sa)->sin6_addr;
}

static int
openListener(int *fd)
{
	struct addrinfo hints, *res;
	int fd_server, rv, yes = 1;

	memset(&hints, 0, sizeof hints);
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = AI_PASSIVE;

	if ((rv = getaddrinfo(nullptr, PORT_LISTEN, &hints, &res)) != 0) {
		fprintf(stderr, "getaddrinfo: %s\n", gai_strerror(rv));
		return EXIT_GETADDRINFO;
	}
	/* only the resolver's first wildcard address is used */
	fd_server = socket(res->ai_family, res->ai_socktype, res->ai_protocol);
	if (fd_server == -1) {
		perror("socket");
		freeaddrinfo(res);
		return EXIT_SOCKET;
	}
	printf("Socket opened %d\n", fd_server);

	/* a restart must not wait for the last run's TIME_WAIT connections */
	if (setsockopt(fd_server, SOL_SOCKET, SO_REUSEADDR, &yes,
	    sizeof yes) == -1) {
		perror("setsockopt");
		freeaddrinfo(res);
		return EXIT_BIND;
	}
	if (bind(fd_server, res->ai_addr, res->ai_addrlen) == -1) {
		perror("bind");
		freeaddrinfo(res);
		return EXIT_BIND;
	}
	freeaddrinfo(res);

	if (listen(fd_server, BACKLOG) == -1) {
		perror("listen");
		return EXIT_LISTEN;
	}
	*fd = fd_server;
	return 0;
}

static void
installReaper(void)
{
	struct sigaction sa;

	memset(&sa, 0, sizeof sa);
	sa.sa_handler = sigchld_handler;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = SA_RESTART;
	if (sigaction(SIGCHLD, &sa, nullptr) == -1) {
		perror("sigaction");
		exit(EXIT_SIGACTION);
	}
}

static void
acceptLoop(int fd_server)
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
			doChildProcess(fd_client);
		}
		if (pid == -1)
			perror("fork");
		close(fd_client);
	}
}

int
runListener(void)
{
	int fd_server, status;

	if ((status = openListener(&fd_server)) != 0)
		return status;
	installReaper();
	puts("server: waiting for connections...");
	fflush(stdout);
	acceptLoop(fd_server);
	return 0;
}
