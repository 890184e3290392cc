/*
 * Holds the connections from listed balancers whose PROXY header is still coming, in an array
 * ordered by accept, and reads each header without blocking. readProxyHeader peeks, parses with
 * parseProxyHeader and only then receives exactly the header. The seen and local fields let a
 * later call resume where the last one stopped.
 */
#include "service/proxy_wait.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "service/proxy_header.h"

int
initProxyWait(ProxyWait *w, int cap)
{
	w->cap = cap;
	w->count = 0;
	w->entries = nullptr;
	// With cap 0 no array is allocated, and enterProxyWait then always fails because count 0 is
	// already at cap, so entries is never touched.
	if (cap == 0)
		return 0;
	w->entries = (ProxyWaiting *)calloc((size_t)cap, sizeof *w->entries);
	if (w->entries == nullptr) {
		errno = ENOMEM;
		return -1;
	}
	return 0;
}

void
freeProxyWait(ProxyWait *w)
{
	free(w->entries);
	w->entries = nullptr;
	w->count = 0;
}

int
enterProxyWait(ProxyWait *w, const ProxyWaiting *c)
{
	if (w->count >= w->cap)
		return -1;
	// Appending keeps accept order, which nextProxyDeadline relies on.
	w->entries[w->count++] = *c;
	return 0;
}

void
takeOutProxyWait(ProxyWait *w, int i, ProxyWaiting *out)
{
	*out = w->entries[i];
	// Shifting the tail down, rather than moving the last entry into the gap, keeps that order; i
	// must be below count.
	memmove(w->entries + i, w->entries + i + 1,
	    (size_t)(w->count - i - 1) * sizeof *w->entries);
	w->count--;
}

long long
nextProxyDeadline(const ProxyWait *w)
{
	// For example, an entry accepted at 1000 ms is due at 6000 ms.
	return w->count == 0 ? -1 :
	    w->entries[0].accepted_ms + PROXY_HEADER_TIMEOUT_MS;
}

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

static const char *
failedReason(int error)
{
	static char why[80];

	snprintf(why, sizeof why, "PROXY header not read: %s", strerror(error));
	return why;
}

/* After a LOCAL header: any byte makes it the balancer's connection. */
static ProxyStep
readAfterLocal(const ProxyWaiting *c)
{
	unsigned char byte;
	ssize_t n = recv(c->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);

	if (n > 0)
		return PROXY_STEP_OWN;
	if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK ||
	    errno == EINTR))
		return PROXY_STEP_WAIT;
	return PROXY_STEP_QUIET;
}

ProxyStep
readProxyHeader(ProxyWaiting *c, bool peer_closed, SourceAddress *sender,
    const char **why)
{
	unsigned char buf[PROXY_HEADER_MAX];
	ProxyHeader h;

	if (c->local)
		return readAfterLocal(c);
	ssize_t n = recv(c->fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
	if (n == -1) {
		if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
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
		// The mark is raised only when the peek found a new byte count: 40 bytes after 30 sets it
		// to 41, while 40 again leaves it as it is.
		if ((size_t)n != c->seen && setLowMark(c->fd, (int)n + 1) == -1) {
			*why = failedReason(errno);
			return PROXY_STEP_REFUSED;
		}
		c->seen = (size_t)n;
		return PROXY_STEP_WAIT;
	case PROXY_REFUSED:
		*why = h.why;
		return PROXY_STEP_REFUSED;
	case PROXY_ADDRESS:
	case PROXY_LOCAL:
		break;
	}
	/* the peek showed the whole header: this takes it and no more */
	ssize_t taken = recv(c->fd, buf, h.length, MSG_DONTWAIT);
	// seen above zero means the mark was raised, so it goes back to one byte before a worker
	// reads; a short take is reported as EIO.
	if (taken != (ssize_t)h.length ||
	    (c->seen > 0 && setLowMark(c->fd, 1) == -1)) {
		*why = failedReason(taken == -1 ? errno : EIO);
		return PROXY_STEP_REFUSED;
	}
	c->seen = 0;
	if (h.verdict == PROXY_ADDRESS) {
		sourceOf((const struct sockaddr *)&h.source, sender);
		return PROXY_STEP_SENDER;
	}
	// local sends the next call to readAfterLocal; bytes beyond the header mean the balancer has
	// already sent its own message.
	c->local = true;
	if ((size_t)n > h.length)
		return PROXY_STEP_OWN;
	return peer_closed ? PROXY_STEP_QUIET : PROXY_STEP_WAIT;
}

const char *
proxyLateReason(const ProxyWaiting *c)
{
	static char why[64];

	// The text sits in one static buffer that the next call overwrites.
	snprintf(why, sizeof why, c->seen == 0 ?
	    "no PROXY header within %d seconds" :
	    "PROXY header incomplete after %d seconds", PROXY_HEADER_TIMEOUT_S);
	return why;
}
