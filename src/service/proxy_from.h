#ifndef SERVICE_PROXY_FROM_H
#define SERVICE_PROXY_FROM_H

#include <sys/socket.h>

#include <cstddef>

/* The balancers trusted to name the sender of a connection. */
constexpr int PROXY_FROM_MAX = 64;

/* An address and how many of its leading bits count, IPv4 in its
 * IPv6-mapped form (a prefix of /24 is one of /120 here). */
struct ProxyPrefix {
	unsigned char bytes[16];
	int bits;
};

struct ProxyFrom {
	int count;		/* 0: no balancer, every peer is direct */
	ProxyPrefix entries[PROXY_FROM_MAX];
};

/*
 * Reads a comma-separated list of addresses and prefixes, IPv4 or IPv6
 * ("10.0.0.5,192.0.2.0/24,2001:db8::/32"); an empty text is an empty
 * list. Returns 0, or -1 with a one-line reason in why, naming option,
 * for an entry that is not an address or prefix, a prefix with bits set
 * after its length, an empty entry or more than PROXY_FROM_MAX entries.
 */
int parseProxyFrom(const char *text, ProxyFrom *out, const char *option,
    char *why, size_t whylen);

/* Whether the peer's address is in the list; an IPv4 peer matches the
 * same whether it reached an IPv4 or an IPv6 socket. */
bool proxyFromListed(const ProxyFrom *list, const struct sockaddr *peer);

#endif
