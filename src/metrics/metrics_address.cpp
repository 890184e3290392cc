/*
 * Splits a metrics listen address into a host text and a port text. It checks the bracket form for
 * IPv6, the host's length and the port's range, and only then copies anything into the result.
 */
#include "metrics/metrics_address.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static int
fail(char *why, size_t whylen, const char *reason)
{
	snprintf(why, whylen, "%s", reason);
	return -1;
}

int
parseMetricsAddress(const char *text, MetricsAddress *a, char *why,
    size_t whylen)
{
	const char *host = text, *host_end, *port;

	if (text[0] == '[') {
		host = text + 1;
		host_end = strchr(host, ']');
		if (host_end == nullptr)
			return fail(why, whylen, "no ] after the IPv6 address");
		if (host_end[1] != ':')
			return fail(why, whylen, "no :PORT after the ]");
		port = host_end + 2;
	} else {
		const char *colon = strrchr(text, ':');
		if (colon == nullptr)
			return fail(why, whylen, "no :PORT");
		host_end = colon;
		port = colon + 1;
		// A colon before the last one means an unbracketed IPv6 address: "::1:9898" would
		// otherwise split into host "::1" and port 9898.
		if (memchr(text, ':', (size_t)(colon - text)) != nullptr)
			return fail(why, whylen,
			    "an IPv6 address goes in brackets, as [::1]:9898");
	}
	size_t len = (size_t)(host_end - host);
	if (len == 0)
		return fail(why, whylen, "no address before the port");
	if (len >= sizeof a->host)
		return fail(why, whylen, "the address is too long");

	size_t digits = strspn(port, "0123456789");
	// More than five digits is refused before strtol, so "000080" fails although its value would
	// fit, and a huge digit run never reaches the conversion.
	long n = digits > 0 && digits <= 5 ? strtol(port, nullptr, 10) : 0;
	if (port[digits] != '\0' || n < 1 || n > 65535)
		return fail(why, whylen, "the port is not a number from 1 to "
		    "65535");
	memcpy(a->host, host, len);
	a->host[len] = '\0';
	snprintf(a->port, sizeof a->port, "%ld", n);
	return 0;
}
