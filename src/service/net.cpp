#include "service/net.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exit_status.h"

void *
get_in_addr(struct sockaddr *sa)
{
	if (sa->sa_family == AF_INET)
		return &((struct sockaddr_in *)sa)->sin_addr;
	return &((struct sockaddr_in6 *)sa)->sin6_addr;
}

static int
bindAndListen(int fd_server, const struct addrinfo *ai)
{
	int yes = 1;

	/* a restart must not wait for the last run's TIME_WAIT connections */
	if (setsockopt(fd_server, SOL_SOCKET, SO_REUSEADDR, &yes,
	    sizeof yes) == -1) {
		perror("setsockopt");
		return EXIT_BIND;
	}
	if (bind(fd_server, ai->ai_addr, ai->ai_addrlen) == -1) {
		perror("bind");
		return EXIT_BIND;
	}
	if (listen(fd_server, BACKLOG) == -1) {
		perror("listen");
		return EXIT_LISTEN;
	}
	return 0;
}

int
openListener(int *fd)
{
	struct addrinfo hints, *res;
	int fd_server, rv, status;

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

	status = bindAndListen(fd_server, res);
	freeaddrinfo(res);
	if (status != 0) {
		close(fd_server);
		return status;
	}
	*fd = fd_server;
	return 0;
}

int
checkListenPort(char *why, size_t cap)
{
	struct addrinfo hints, *res;
	int fd, rv, yes = 1;

	memset(&hints, 0, sizeof hints);
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = AI_PASSIVE;
	if ((rv = getaddrinfo(nullptr, PORT_LISTEN, &hints, &res)) != 0) {
		snprintf(why, cap, "getaddrinfo: %s", gai_strerror(rv));
		return -1;
	}
	fd = socket(res->ai_family, res->ai_socktype, res->ai_protocol);
	rv = -1;
	if (fd == -1)
		snprintf(why, cap, "socket: %s", strerror(errno));
	else if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == -1)
		snprintf(why, cap, "setsockopt: %s", strerror(errno));
	else if (bind(fd, res->ai_addr, res->ai_addrlen) == -1)
		snprintf(why, cap, "bind: %s", strerror(errno));
	else
		rv = 0;
	if (fd != -1)
		close(fd);
	freeaddrinfo(res);
	return rv;
}
