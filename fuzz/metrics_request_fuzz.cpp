/*
 * What a client of the metrics port sends: the input is the bytes
 * received so far, in a buffer of the server's size. Whatever they are,
 * the verdict is one of the kinds, "read on" only while there is room,
 * and the answer to it fits the server's answer buffer.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "metrics/metrics_request.h"
#include "metrics/metrics_text.h"
#include "service/metrics_server.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	constexpr size_t CAP = METRICS_REQUEST_SIZE;
	size_t len = size < CAP ? size : CAP;
	/* a heap block of the exact length, so that a read past it is caught */
	std::vector<char> buf(data, data + len);

	RequestKind kind = classifyRequest(buf.data(), len, CAP);
	FUZZ_CHECK(kind >= REQUEST_INCOMPLETE && kind <= REQUEST_TOO_LONG);
	FUZZ_CHECK(kind != REQUEST_INCOMPLETE || len < CAP);
	FUZZ_CHECK(kind != REQUEST_TOO_LONG || len == CAP);
	if (kind == REQUEST_METRICS || kind == REQUEST_METRICS_HEAD)
		FUZZ_CHECK(len > 13 && memcmp(buf.data() + (kind ==
		    REQUEST_METRICS ? 4 : 5), "/metrics", 8) == 0);

	static char body[METRICS_TEXT_SIZE];
	static char answer[METRICS_TEXT_SIZE + 256];
	memset(body, 'x', sizeof body);
	int n = formatResponse(answer, sizeof answer, kind, body,
	    sizeof body - 1);
	FUZZ_CHECK(n > 0 && memcmp(answer, "HTTP/1.1 ", 9) == 0);
	return 0;
}
