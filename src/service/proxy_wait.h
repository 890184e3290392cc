#ifndef SERVICE_PROXY_WAIT_H
#define SERVICE_PROXY_WAIT_H

#include <cstddef>

#include "service/source_address.h"

/*
 * Connections from listed balancers whose PROXY header has not all come.
 * The listener peeks at each when poll says bytes are there and takes
 * the header off the socket only once all of it is: a worker gets the
 * message bytes after it untouched, and the listener never blocks.
 */

/* How long a balancer has for its header after the accept. HAProxy sends
 * it with its first segment; five seconds is slack for a slow link while
 * a balancer that sends nothing holds a descriptor no longer. */
constexpr int PROXY_HEADER_TIMEOUT_MS = 5 * 1000;
constexpr int PROXY_HEADER_TIMEOUT_S = PROXY_HEADER_TIMEOUT_MS / 1000;
/* Connections that wait for their header at most; more are reset. */
constexpr int PROXY_WAIT_SIZE = 1024;

struct ProxyWaiting {
	int fd;
	SourceAddress balancer;
	long long accepted_ms;	/* on the monotonic clock */
	size_t seen;		/* bytes of the header there at the last look */
	bool local;		/* a LOCAL header was taken: waits for a message
				 * or the close */
};

/* Kept in the order of their accepts, so the first one is due first. */
struct ProxyWait {
	int cap;
	int count;
	ProxyWaiting *entries;
};

/* Returns 0, or -1 with errno set when the table cannot be had. */
int initProxyWait(ProxyWait *w, int cap);
void freeProxyWait(ProxyWait *w);
/* Returns 0, or -1 when the table is full. */
int enterProxyWait(ProxyWait *w, const ProxyWaiting *c);
void takeOutProxyWait(ProxyWait *w, int i, ProxyWaiting *out);
/* When the first waiting connection is due, or -1 when none waits. */
long long nextProxyDeadline(const ProxyWait *w);

enum ProxyStep {
	PROXY_STEP_WAIT,	/* nothing to do until poll says more */
	PROXY_STEP_SENDER,	/* the header is read: the sender's connection */
	PROXY_STEP_OWN,		/* the balancer's own connection, with bytes */
	PROXY_STEP_QUIET,	/* the balancer's own, closed without a message:
				 * close it, nothing to say */
	PROXY_STEP_REFUSED,	/* close it and say why */
};

/*
 * Looks at what the connection has now, without blocking and without
 * taking a byte after the header. peer_closed: poll saw the peer's end
 * of sending. Fills *sender for PROXY_STEP_SENDER and *why, a text
 * without a line end, for PROXY_STEP_REFUSED.
 */
ProxyStep readProxyHeader(ProxyWaiting *c, bool peer_closed,
    SourceAddress *sender, const char **why);

/* Why a connection still waiting at its deadline is closed. */
const char *proxyLateReason(const ProxyWaiting *c);

#endif
