#include "service/activation.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/* A decimal number that is all of text, or -1. */
static long
wholeNumber(const char *text)
{
	char *end;

	if (text == nullptr || *text < '0' || *text > '9')
		return -1;
	errno = 0;
	long v = strtol(text, &end, 10);
	if (*end != '\0' || errno == ERANGE)
		return -1;
	return v;
}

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
	return type == SOCK_STREAM && listening &&
	    (family == AF_INET || family == AF_INET6);
}

int
activatedSocket(int *fd)
{
	long pid = wholeNumber(getenv("LISTEN_PID"));
	const char *fds_text = getenv("LISTEN_FDS");
	long fds = wholeNumber(fds_text);

	unsetenv("LISTEN_PID");
	unsetenv("LISTEN_FDS");
	unsetenv("LISTEN_FDNAMES");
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
