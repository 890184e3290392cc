/*
 * Resolves the passive wildcard address for PORT_LISTEN, binds a stream socket to the first result
 * and listens with BACKLOG. Each failed step exits with its own EXIT_ code, so callers only ever
 * get a listening descriptor.
 */
#include "bench_listener.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "service/listener.h"

int
openBenchListener(void)
{
	struct addrinfo hints, *res;
	int fd, rv, yes = 1;

	memset(&hints, 0, sizeof hints);
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = AI_PASSIVE;
	if ((rv = getaddrinfo(nullptr, PORT_LISTEN, &hints, &res)) != 0) {
		fprintf(stderr, "getaddrinfo: %s\n", gai_strerror(rv));
		exit(EXIT_GETADDRINFO);
	}
	fd = socket(res->ai_family, res->ai_socktype, res->ai_protocol);
	if (fd == -1) {
		perror("socket");
		exit(EXIT_SOCKET);
	}
	// SO_REUSEADDR lets a rerun bind while earlier connections linger in TIME_WAIT; failure of
	// either call exits as EXIT_BIND.
	if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == -1 ||
	    bind(fd, res->ai_addr, res->ai_addrlen) == -1) {
		perror("bind");
		exit(EXIT_BIND);
	}
	freeaddrinfo(res);
	if (listen(fd, BACKLOG) == -1) {
		perror("listen");
		exit(EXIT_LISTEN);
	}
	return fd;
}
