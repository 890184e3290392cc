/*
 * Reads a comma-separated list of addresses and prefixes into a fixed ProxyFrom, then tells
 * whether a peer falls under any of them. IPv4 entries and peers are both put into the IPv4-mapped
 * IPv6 form, with 96 added to an IPv4 prefix length, so one byte-wise prefix compare serves both
 * families.
 */
#include "service/proxy_from.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message/digits.h"

/* The longest entry: an IPv6 address in full, "/" and three digits. */
constexpr size_t ENTRY_MAX = INET6_ADDRSTRLEN + 4;
constexpr int MAPPED_BITS = 96;	/* the ::ffff: before an IPv4 address */

static void
mapIpv4(const void *addr, unsigned char bytes[16])
{
	// Ten zero bytes, then two 0xFF bytes, then the four IPv4 bytes: the same bytes an IPv4 peer
	// has on a dual-stack IPv6 socket.
	memset(bytes, 0, 10);
	bytes[10] = 0xFF;
	bytes[11] = 0xFF;
	memcpy(bytes + 12, addr, 4);
}

/* Whether the first bits of a and b agree. */
static bool
samePrefix(const unsigned char *a, const unsigned char *b, int bits)
{
	int whole = bits / 8, rest = bits % 8;

	if (memcmp(a, b, (size_t)whole) != 0)
		return false;
	if (rest == 0)
		return true;
	// Example: with 20 bits, whole is 2 and rest is 4, so the mask 0xF0 compares only the high
	// four bits of byte 2.
	unsigned char mask = (unsigned char)(0xFF << (8 - rest));
	return ((a[whole] ^ b[whole]) & mask) == 0;
}

/* A prefix length: digits only, no sign, at most max; else -1. */
static int
readBits(const char *text, int max)
{
	long v = wholeNumber(text);

	return v >= 0 && v <= max ? (int)v : -1;
}

/* One entry, "ADDRESS" or "ADDRESS/BITS"; -1 when it is neither. */
static int
readEntry(char *entry, ProxyPrefix *p)
{
	char *slash = strchr(entry, '/');
	unsigned char addr[16];
	int max;

	// Cutting at the slash lets inet_pton see the address alone; the error messages quote the text
	// from p, which is unchanged.
	if (slash != nullptr)
		*slash = '\0';
	if (inet_pton(AF_INET, entry, addr) == 1) {
		mapIpv4(addr, p->bytes);
		max = 32;
	} else if (inet_pton(AF_INET6, entry, p->bytes) == 1) {
		max = 128;
	} else {
		return -1;
	}
	// An IPv4 length is checked against 32 before the 96 mapped bits are added.
	p->bits = slash == nullptr ? max : readBits(slash + 1, max);
	if (p->bits == -1)
		return -1;
	if (max == 32)
		p->bits += MAPPED_BITS;
	return 0;
}

/* Whether no bit after the prefix length is set: "10.0.0.5/24" is
 * refused as the slip it most likely is. */
static bool
onlyPrefixBits(const ProxyPrefix *p)
{
	unsigned char zero[16] = {};
	unsigned char rest[16];

	for (int i = 0; i < 16; i++) {
		int keep = p->bits - 8 * i;
		unsigned char mask = keep >= 8 ? 0xFF : keep <= 0 ? 0 :
		    (unsigned char)(0xFF << (8 - keep));
		rest[i] = p->bytes[i] & (unsigned char)~mask;
	}
	return memcmp(rest, zero, sizeof zero) == 0;
}

int
parseProxyFrom(const char *text, ProxyFrom *out, const char *option,
    char *why, size_t whylen)
{
	out->count = 0;
	if (*text == '\0')
		return 0;
	for (const char *p = text;;) {
		size_t n = strcspn(p, ",");
		char entry[ENTRY_MAX + 1];
		ProxyPrefix prefix;

		if (out->count == PROXY_FROM_MAX) {
			snprintf(why, whylen, "voduvuzazozovartcp: %s value "
			    "has more than %d entries", option, PROXY_FROM_MAX);
			return -1;
		}
		// A leading comma, ",," or a trailing comma all end up here with n equal to 0.
		if (n == 0) {
			snprintf(why, whylen, "voduvuzazozovartcp: %s value "
			    "has an empty entry", option);
			return -1;
		}
		// Checked before the copy, so that entry, which holds ENTRY_MAX bytes and a terminator,
		// cannot overflow.
		if (n > ENTRY_MAX) {
			snprintf(why, whylen, "voduvuzazozovartcp: %s entry "
			    "\"%.*s...\" is not an address or a prefix", option,
			    (int)ENTRY_MAX, p);
			return -1;
		}
		memcpy(entry, p, n);
		entry[n] = '\0';
		if (readEntry(entry, &prefix) == -1) {
			snprintf(why, whylen, "voduvuzazozovartcp: %s entry "
			    "\"%.*s\" is not an address or a prefix", option,
			    (int)n, p);
			return -1;
		}
		if (!onlyPrefixBits(&prefix)) {
			snprintf(why, whylen, "voduvuzazozovartcp: %s entry "
			    "\"%.*s\" has bits set after its prefix length",
			    option, (int)n, p);
			return -1;
		}
		out->entries[out->count++] = prefix;
		if (p[n] == '\0')
			return 0;
		p += n + 1;
	}
}

bool
proxyFromListed(const ProxyFrom *list, const struct sockaddr *peer)
{
	unsigned char bytes[16];

	// Any family other than IPv4 or IPv6 never matches.
	if (peer->sa_family == AF_INET)
		mapIpv4(&((const struct sockaddr_in *)peer)->sin_addr, bytes);
	else if (peer->sa_family == AF_INET6)
		memcpy(bytes, &((const struct sockaddr_in6 *)peer)->sin6_addr,
		    sizeof bytes);
	else
		return false;
	// With count 0 the loop does not run and every peer counts as direct.
	for (int i = 0; i < list->count; i++) {
		if (samePrefix(bytes, list->entries[i].bytes,
		    list->entries[i].bits))
			return true;
	}
	return false;
}
