/*
 * The start of a connection from a balancer, as the listener peeks it:
 * any bytes give an address, the balancer's own connection, "need more
 * bytes" or a refusal with its reason, and never a read past them (the
 * input is exactly its size, so AddressSanitizer sees any). A header that
 * is taken is all there is to it: alone it gives the same verdict,
 * length and address, and one byte less of it asks for more.
 */
#include <netinet/in.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_check.h"
#include "service/proxy_header.h"

static ProxyHeader
parsed(const uint8_t *data, size_t size)
{
	/* a copy of exactly size bytes: the fuzzer's own buffer may be longer */
	uint8_t *copy = (uint8_t *)malloc(size ? size : 1);
	ProxyHeader h;

	memcpy(copy, data, size);
	parseProxyHeader(copy, size, &h);
	free(copy);
	return h;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	ProxyHeader h = parsed(data, size);

	switch (h.verdict) {
	case PROXY_NEED_MORE:
		FUZZ_CHECK(size < PROXY_HEADER_MAX);
		return 0;
	case PROXY_REFUSED:
		FUZZ_CHECK(h.why != nullptr && h.why[0] != '\0');
		FUZZ_CHECK(strchr(h.why, '\n') == nullptr);
		return 0;
	case PROXY_ADDRESS:
		FUZZ_CHECK(h.source.ss_family == AF_INET ||
		    h.source.ss_family == AF_INET6);
		break;
	case PROXY_LOCAL:
		break;
	default:
		FUZZ_CHECK(!"a verdict out of range");
	}
	FUZZ_CHECK(h.length > 0 && h.length <= size &&
	    h.length <= PROXY_HEADER_MAX);

	ProxyHeader alone = parsed(data, h.length);
	FUZZ_CHECK(alone.verdict == h.verdict && alone.length == h.length);
	if (h.verdict == PROXY_ADDRESS)
		FUZZ_CHECK(memcmp(&alone.source, &h.source,
		    sizeof h.source) == 0);
	FUZZ_CHECK(parsed(data, h.length - 1).verdict == PROXY_NEED_MORE);
	return 0;
}
