#include "service/net.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exit_status.h"

/*
 * v6only 0 lets IPv4 peers reach an IPv6 wildcard socket too; 1 keeps an
 * IPv6 address given by the operator to itself, whatever the system's
 * default (net.ipv6.bindv6only) says.
 */
static int
bindAndListen(int fd_server, const struct addrinfo *ai, int v6only)
{
	int yes = 1;

	/* a restart must not wait for the last run's TIME_WAIT connections */
	if (setsockopt(fd_server, SOL_SOCKET, SO_REUSEADDR, &yes,
	    sizeof yes) == -1) {
		perror("setsockopt");
		return EXIT_BIND;
	}
	if (ai->ai_family == AF_INET6 && setsockopt(fd_server, IPPROTO_IPV6,
	    IPV6_V6ONLY, &v6only, sizeof v6only) == -1) {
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

/*
 * With no address, the IPv6 wildcard takes both families; where the
 * system has no IPv6 at all, the IPv4 wildcard is taken instead. With an
 * address, the resolver's first answer for it is the one.
 */
static const struct addrinfo *
chooseAddress(const struct addrinfo *res, bool wildcard, int *fd)
{
	const struct addrinfo *v4 = nullptr;

	*fd = -1;
	if (!wildcard) {
		*fd = socket(res->ai_family,
		    res->ai_socktype, res->ai_protocol);
		return res;
	}
	for (const struct addrinfo *ai = res; ai != nullptr; ai = ai->ai_next) {
		if (ai->ai_family == AF_INET && v4 == nullptr)
			v4 = ai;
		if (ai->ai_family != AF_INET6)
			continue;
		*fd = socket(AF_INET6, ai->ai_socktype,
		    ai->ai_protocol);
		if (*fd != -1 || errno != EAFNOSUPPORT)
			return ai;
	}
	if (v4 == nullptr)
		return res;
	*fd = socket(AF_INET, v4->ai_socktype, v4->ai_protocol);
	return v4;
}

int
openListener(const char *address, int *fd)
{
	struct addrinfo hints, *res;
	const struct addrinfo *ai;
	bool wildcard = address[0] == '\0';
	int fd_server, rv, status;

	memset(&hints, 0, sizeof hints);
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = AI_PASSIVE;

	if ((rv = getaddrinfo(wildcard ? nullptr : address, PORT_LISTEN,
	    &hints, &res)) != 0) {
		fprintf(stderr, "getaddrinfo: %s\n", gai_strerror(rv));
		return EXIT_GETADDRINFO;
	}
	ai = chooseAddress(res, wildcard, &fd_server);
	if (fd_server == -1) {
		perror("socket");
		freeaddrinfo(res);
		return EXIT_SOCKET;
	}
	printf("Socket opened %d\n", fd_server);

	status = bindAndListen(fd_server, ai, wildcard ? 0 : 1);
	freeaddrinfo(res);
	if (status != 0) {
		close(fd_server);
		return status;
	}
	*fd = fd_server;
	return 0;
}
