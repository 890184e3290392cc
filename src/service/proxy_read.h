#ifndef SERVICE_PROXY_READ_H
#define SERVICE_PROXY_READ_H

#include "service/source_address.h"

/*
 * The start of a connection from a listed balancer, read by the listener
 * while the connection waits in a room of its own: the listener peeks at
 * it when poll says bytes are there and takes the PROXY header off the
 * socket only once all of it is, so that a worker gets the message bytes
 * after it untouched and the listener never blocks.
 */

/* How long a balancer has for its header after the accept. HAProxy sends
 * it with its first segment; five seconds is slack for a slow link while
 * a balancer that sends nothing holds a descriptor no longer. */
constexpr int PROXY_HEADER_TIMEOUT_MS = 5 * 1000;
/* Connections of balancers that wait for their header, or after a LOCAL
 * one for a message or the close, at most; more are reset. */
constexpr int PROXY_WAIT_SIZE = 1024;

enum ProxyStep {
	PROXY_STEP_WAIT,	/* nothing to do until poll says more */
	PROXY_STEP_SENDER,	/* the header is read: the sender's connection */
	PROXY_STEP_LOCAL,	/* a LOCAL header is read: wait for a message
				 * or the close (readAfterLocal) */
	PROXY_STEP_OWN,		/* the balancer's own connection, with bytes */
	PROXY_STEP_QUIET,	/* the balancer's own, closed without a message:
				 * close it, nothing to say */
	PROXY_STEP_REFUSED,	/* close it and say why */
};

/*
 * Looks at what the connection fd has now, without blocking and without
 * taking a byte after the header. polled: this is not the look right
 * after the accept; peer_closed: poll saw the peer's end of sending.
 * Fills *sender for PROXY_STEP_SENDER and *why, a text without a line
 * end, for PROXY_STEP_REFUSED.
 */
ProxyStep readProxyHeader(int fd, bool polled, bool peer_closed,
    SourceAddress *sender, const char **why);

/* After a LOCAL header: PROXY_STEP_OWN once a byte is there,
 * PROXY_STEP_QUIET once the balancer closed, else PROXY_STEP_WAIT. */
ProxyStep readAfterLocal(int fd);

/* Why a connection whose header has not come in time is closed. */
const char *proxyLateReason(int fd);

#endif
