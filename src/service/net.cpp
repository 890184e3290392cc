#include "service/net.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "error_text.h"
#include "exit_status.h"

/*
 * v6only 0 lets IPv4 peers reach an IPv6 wildcard socket too; 1 keeps an
 * IPv6 address given by the operator to itself, whatever the system's
 * default (net.ipv6.bindv6only) says. Returns 0, or the exit status of the
 * step that failed with the call and its reason in why.
 */
static int
bindSocket(int fd_server, const struct addrinfo *ai, int v6only, char *why,
    size_t whylen)
{
	int yes = 1;

	/* a restart must not wait for the last run's TIME_WAIT connections */
	if (setsockopt(fd_server, SOL_SOCKET, SO_REUSEADDR, &yes,
	    sizeof yes) == -1 ||
	    (ai->ai_family == AF_INET6 && setsockopt(fd_server, IPPROTO_IPV6,
	    IPV6_V6ONLY, &v6only, sizeof v6only) == -1)) {
		snprintf(why, whylen, "setsockopt: %s", strerror(errno));
		return EXIT_BIND;
	}
	if (bind(fd_server, ai->ai_addr, ai->ai_addrlen) == -1) {
		snprintf(why, whylen, "bind: %s", strerror(errno));
		return EXIT_BIND;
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

/*
 * Resolves address (empty: every local address) for port and makes a
 * socket for it. Returns 0 with *res to be freed and *ai the address
 * chosen, or the exit status of the step that failed with its reason in
 * why, nothing left to free.
 */
static int
openSocket(const char *address, const char *port, struct addrinfo **res,
    const struct addrinfo **ai, int *fd, char *why, size_t whylen)
{
	struct addrinfo hints;
	int rv;

	memset(&hints, 0, sizeof hints);
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_flags = AI_PASSIVE;
	if ((rv = getaddrinfo(address[0] == '\0' ? nullptr : address,
	    port, &hints, res)) != 0) {
		snprintf(why, whylen, "getaddrinfo: %s", gai_strerror(rv));
		return EXIT_GETADDRINFO;
	}
	*ai = chooseAddress(*res, address[0] == '\0', fd);
	if (*fd == -1) {
		snprintf(why, whylen, "socket: %s", strerror(errno));
		freeaddrinfo(*res);
		return EXIT_SOCKET;
	}
	return 0;
}

int
openListener(const char *address, int *fd)
{
	struct addrinfo *res;
	const struct addrinfo *ai;
	char why[ERROR_TEXT_SIZE];
	int fd_server, status;

	if ((status = openSocket(address, PORT_LISTEN, &res, &ai, &fd_server,
	    why, sizeof why)) != 0) {
		fprintf(stderr, "%s\n", why);
		return status;
	}
	printf("Socket opened %d\n", fd_server);

	status = bindSocket(fd_server, ai, address[0] == '\0' ? 0 : 1, why,
	    sizeof why);
	freeaddrinfo(res);
	if (status == 0 && listen(fd_server, BACKLOG) == -1) {
		snprintf(why, sizeof why, "listen: %s", strerror(errno));
		status = EXIT_LISTEN;
	}
	if (status != 0) {
		fprintf(stderr, "%s\n", why);
		close(fd_server);
		return status;
	}
	*fd = fd_server;
	return 0;
}

int
checkListenPort(const char *address, char *why, size_t whylen)
{
	struct addrinfo *res;
	const struct addrinfo *ai;
	int fd, status;

	if (openSocket(address, PORT_LISTEN, &res, &ai, &fd, why, whylen) != 0)
		return -1;
	status = bindSocket(fd, ai, address[0] == '\0' ? 0 : 1, why, whylen);
	freeaddrinfo(res);
	close(fd);
	return status == 0 ? 0 : -1;
}

int
openPortListener(const char *address, const char *port, int backlog,
    int *fd, char *why, size_t whylen)
{
	struct addrinfo *res;
	const struct addrinfo *ai;
	int fd_server, status;

	if ((status = openSocket(address, port, &res, &ai, &fd_server, why,
	    whylen)) != 0)
		return status;
	status = bindSocket(fd_server, ai, 1, why, whylen);
	freeaddrinfo(res);
	if (status == 0 && listen(fd_server, backlog) == -1) {
		snprintf(why, whylen, "listen: %s", strerror(errno));
		status = EXIT_LISTEN;
	}
	if (status != 0) {
		close(fd_server);
		return status;
	}
	*fd = fd_server;
	return 0;
}
