#ifndef SERVICE_PROXY_HEADER_H
#define SERVICE_PROXY_HEADER_H

#include <sys/socket.h>

#include <cstddef>

/*
 * The PROXY protocol header a load balancer puts before the bytes of the
 * connection it passes on: version 1 (a text line, "PROXY TCP4 ...\r\n")
 * or version 2 (binary, after a 12-byte signature), told apart by their
 * first bytes. The header is pure input here: parseProxyHeader looks at
 * the bytes it is given and at no others, so that the listener can peek,
 * parse and then take exactly the header off the socket.
 */

/* The longest header taken. A version 1 line is at most 107 bytes; a
 * version 2 header may carry up to 64 KiB of TLVs, more than any
 * balancer of an inverter sends. */
constexpr size_t PROXY_HEADER_MAX = 1024;

enum ProxyVerdict {
	PROXY_NEED_MORE,	/* a header may still follow: wait for bytes */
	PROXY_ADDRESS,		/* the header names the sender's address */
	PROXY_LOCAL,		/* the balancer's own connection (v2 LOCAL or
				 * UNSPEC, v1 UNKNOWN): no address to take */
	PROXY_REFUSED,		/* no header, or one that is not taken */
};

struct ProxyHeader {
	ProxyVerdict verdict;
	size_t length;		/* of the whole header, for ADDRESS and LOCAL */
	/* the sender's address and port, for ADDRESS: AF_INET or AF_INET6 */
	struct sockaddr_storage source;
	const char *why;	/* for REFUSED: a short reason, no line end */
};

/*
 * Reads the header at the start of buf[0..len). Bytes after the header
 * are never looked at. With len 0, or with the start of a header still
 * incomplete, the verdict is PROXY_NEED_MORE; a caller that has
 * PROXY_HEADER_MAX bytes never gets it.
 */
void parseProxyHeader(const unsigned char *buf, size_t len, ProxyHeader *out);

#endif
