/*
 * Takes a listening socket handed over by a service manager through LISTEN_PID and LISTEN_FDS. It
 * is accepted only when exactly one was passed and descriptor ACTIVATION_FD is an IPv4 or IPv6
 * stream socket already listening.
 */
#include "service/activation.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message/digits.h"

static bool
isListeningStream(int fd)
{
	int type, listening, family;
	socklen_t len = sizeof type;

	if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == -1)
		return false;
	len = sizeof listening;
	if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == -1)
		return false;
	len = sizeof family;
	if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &family, &len) == -1)
		return false;
	// SO_ACCEPTCONN is nonzero only once listen() has been called on the socket.
	return type == SOCK_STREAM && listening &&
	    (family == AF_INET || family == AF_INET6);
}

int
activatedSocket(int *fd)
{
	long pid = wholeNumber(getenv("LISTEN_PID"));
	const char *fds_text = getenv("LISTEN_FDS");
	long fds = wholeNumber(fds_text);

	// Removed before any return, so later code and forked workers never see them, whatever the
	// outcome.
	unsetenv("LISTEN_PID");
	unsetenv("LISTEN_FDS");
	unsetenv("LISTEN_FDNAMES");
	// Variables naming another process's pid count as nothing passed, as does a missing
	// LISTEN_FDS.
	if (pid != (long)getpid() || fds_text == nullptr)
		return 0;
	if (fds != 1) {
		fprintf(stderr, "voduvuzazozovartcp: LISTEN_FDS=%s: expected "
		    "exactly one listening socket\n", fds_text);
		return -1;
	}
	if (!isListeningStream(ACTIVATION_FD)) {
		fprintf(stderr, "voduvuzazozovartcp: descriptor %d passed in is "
		    "not a listening TCP socket\n", ACTIVATION_FD);
		return -1;
	}
	*fd = ACTIVATION_FD;
	return 1;
}
