#ifndef SERVICE_SOURCE_ADDRESS_H
#define SERVICE_SOURCE_ADDRESS_H

#include <sys/socket.h>

#include <cstddef>

/*
 * A peer's address as 16 bytes. IPv4 addresses are kept in their
 * IPv6-mapped form, so that a peer is one source whichever socket family
 * it reached.
 */
struct SourceAddress {
	unsigned char bytes[16];
};

void sourceOf(const struct sockaddr *sa, SourceAddress *src);
/* The address as text: an IPv4 peer dotted, without the ::ffff: prefix. */
void sourceText(const SourceAddress *src, char *buf, size_t cap);
bool sameSource(const SourceAddress *a, const SourceAddress *b);

#endif
