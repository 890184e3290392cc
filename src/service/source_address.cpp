/*
 * Turns socket addresses into 16-byte SourceAddress values, compares them and prints them, with
 * IPv4 shown as dotted text.
 */
#include "service/source_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>

void
sourceOf(const struct sockaddr *sa, SourceAddress *src)
{
	memset(src->bytes, 0, sizeof src->bytes);
	if (sa->sa_family == AF_INET) {
		const struct sockaddr_in *sin = (const struct sockaddr_in *)sa;
		src->bytes[10] = 0xff;
		src->bytes[11] = 0xff;
		memcpy(src->bytes + 12, &sin->sin_addr, 4);
	} else if (sa->sa_family == AF_INET6) {
		const struct sockaddr_in6 *sin6 = (const struct sockaddr_in6 *)sa;
		memcpy(src->bytes, &sin6->sin6_addr, 16);
	}
}

static bool
isMappedIpv4(const SourceAddress *src)
{
	static const unsigned char prefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	    0xff, 0xff };

	return memcmp(src->bytes, prefix, sizeof prefix) == 0;
}

void
sourceText(const SourceAddress *src, char *buf, size_t cap)
{
	const char *ok;

	if (isMappedIpv4(src))
		ok = inet_ntop(AF_INET, src->bytes + 12, buf, (socklen_t)cap);
	else
		ok = inet_ntop(AF_INET6, src->bytes, buf, (socklen_t)cap);
	// inet_ntop fails when cap is too short for the text; buf then holds a lone question mark.
	if (ok == nullptr && cap > 0)
		snprintf(buf, cap, "?");
}

bool
sameSource(const SourceAddress *a, const SourceAddress *b)
{
	return memcmp(a->bytes, b->bytes, sizeof a->bytes) == 0;
}
