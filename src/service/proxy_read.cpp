#include "service/proxy_read.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "service/proxy_header.h"

/*
 * Bytes that were peeked stay in the socket, and poll would report them
 * again and again: the low mark makes it wait for at least one more.
 * A worker gets its connection with the mark back at one byte.
 */
static int
setLowMark(int fd, int bytes)
{
	if (setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == -1) {
		perror("setsockopt");
		return -1;
	}
	return 0;
}

static bool
wouldBlock(int error)
{
	return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

static const char *
failedReason(int error)
{
	static char why[80];

	snprintf(why, sizeof why, "PROXY header not read: %s", strerror(error));
	return why;
}

ProxyStep
readProxyHeader(int fd, bool polled, bool peer_closed, SourceAddress *sender,
    const char **why)
{
	unsigned char buf[PROXY_HEADER_MAX];
	ProxyHeader h;

	ssize_t n = recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
	if (n == -1) {
		if (wouldBlock(errno))
			return PROXY_STEP_WAIT;
		*why = failedReason(errno);
		return PROXY_STEP_REFUSED;
	}
	if (n == 0) {
		*why = "closed without a PROXY header";
		return PROXY_STEP_REFUSED;
	}
	parseProxyHeader(buf, (size_t)n, &h);
	switch (h.verdict) {
	case PROXY_NEED_MORE:
		if (peer_closed) {
			*why = "PROXY header cut short by the close";
			return PROXY_STEP_REFUSED;
		}
		if (setLowMark(fd, (int)n + 1) == -1) {
			*why = failedReason(errno);
			return PROXY_STEP_REFUSED;
		}
		return PROXY_STEP_WAIT;
	case PROXY_REFUSED:
		*why = h.why;
		return PROXY_STEP_REFUSED;
	case PROXY_ADDRESS:
	case PROXY_LOCAL:
		break;
	}
	/* the peek showed the whole header: this takes it and no more */
	ssize_t taken = recv(fd, buf, h.length, MSG_DONTWAIT);
	if (taken != (ssize_t)h.length || (polled && setLowMark(fd, 1) == -1)) {
		*why = failedReason(taken == -1 ? errno : EIO);
		return PROXY_STEP_REFUSED;
	}
	if (h.verdict == PROXY_ADDRESS) {
		sourceOf((const struct sockaddr *)&h.source, sender);
		return PROXY_STEP_SENDER;
	}
	if ((size_t)n > h.length)
		return PROXY_STEP_OWN;
	return peer_closed ? PROXY_STEP_QUIET : PROXY_STEP_LOCAL;
}

ProxyStep
readAfterLocal(int fd)
{
	unsigned char byte;
	ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);

	if (n > 0)
		return PROXY_STEP_OWN;
	if (n == -1 && wouldBlock(errno))
		return PROXY_STEP_WAIT;
	return PROXY_STEP_QUIET;
}

const char *
proxyLateReason(int fd)
{
	static char why[64];
	unsigned char byte;
	bool some = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;

	snprintf(why, sizeof why, some ?
	    "PROXY header incomplete after %d seconds" :
	    "no PROXY header within %d seconds",
	    PROXY_HEADER_TIMEOUT_MS / 1000);
	return why;
}
