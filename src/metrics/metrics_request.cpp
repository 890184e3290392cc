/*
 * Decides what the bytes a metrics client sent ask for and writes the whole answer.
 * classifyRequest waits for the empty line that ends the header and then looks only at the request
 * line. formatResponse writes the status, the header and either the metrics or a fixed text body
 * into one buffer.
 */
#include "metrics/metrics_request.h"

#include <cstdio>
#include <cstring>

#include "message/text_buffer.h"

/* The header ends with an empty line; bare line ends are taken too. */
static bool
headerEnded(const char *buf, size_t len)
{
	for (size_t i = 0; i + 1 < len; i++) {
		if (buf[i] != '\n')
			continue;
		// A line end followed by another, bare or with a CR between, ends the header. In "GET /
		// HTTP/1.1\r\n\r\n" the first \n is followed by \r\n, so it matches there.
		if (buf[i + 1] == '\n' ||
		    (buf[i + 1] == '\r' && i + 2 < len && buf[i + 2] == '\n'))
			return true;
	}
	return false;
}

RequestKind
classifyRequest(const char *buf, size_t len, size_t cap)
{
	if (!headerEnded(buf, len))
		return len >= cap ? REQUEST_TOO_LONG : REQUEST_INCOMPLETE;

	/* METHOD SP TARGET SP HTTP/1.x */
	const char *end = (const char *)memchr(buf, '\n', len);
	const char *sp1 = (const char *)memchr(buf, ' ', (size_t)(end - buf));
	if (sp1 == nullptr || sp1 == buf)
		return REQUEST_BAD;
	const char *target = sp1 + 1;
	const char *sp2 = (const char *)memchr(target, ' ',
	    (size_t)(end - target));
	// From the second space to the line end there must be at least 8 bytes, the space and
	// "HTTP/1.", so the compare stays within the first line.
	if (sp2 == nullptr || sp2 == target ||
	    (size_t)(end - sp2) < 8 || memcmp(sp2 + 1, "HTTP/1.", 7) != 0)
		return REQUEST_BAD;

	size_t method = (size_t)(sp1 - buf);
	bool get = method == 3 && memcmp(buf, "GET", 3) == 0;
	bool head = method == 4 && memcmp(buf, "HEAD", 4) == 0;
	if (!get && !head)
		return REQUEST_BAD_METHOD;

	// The path ends at a "?" if there is one, so "/metrics?x=1" matches while "/metrics/" and
	// "/metricsx" do not.
	const char *path_end = (const char *)memchr(target, '?',
	    (size_t)(sp2 - target));
	if (path_end == nullptr)
		path_end = sp2;
	if (path_end - target != 8 || memcmp(target, "/metrics", 8) != 0)
		return REQUEST_NOT_FOUND;
	return get ? REQUEST_METRICS : REQUEST_METRICS_HEAD;
}

struct Status {
	const char *line;
	const char *body;	/* for the answers without metrics */
};

static Status
statusOf(RequestKind kind)
{
	switch (kind) {
	case REQUEST_METRICS:
	case REQUEST_METRICS_HEAD:
		return { "200 OK", nullptr };
	case REQUEST_NOT_FOUND:
		return { "404 Not Found", "Not found: the metrics are at "
		    "/metrics\n" };
	case REQUEST_BAD_METHOD:
		return { "405 Method Not Allowed", "Only GET and HEAD\n" };
	case REQUEST_TOO_LONG:
		return { "431 Request Header Fields Too Large",
		    "Request too long\n" };
	default:
		return { "400 Bad Request", "Bad request\n" };
	}
}

int
formatResponse(char *buf, size_t cap, RequestKind kind, const char *body,
    size_t bodylen)
{
	Status st = statusOf(kind);
	TextBuffer t = textBuffer(buf, cap);
	bool metrics = st.body == nullptr;

	if (!metrics) {
		body = st.body;
		bodylen = strlen(st.body);
	}
	appendText(&t, "HTTP/1.1 %s\r\n", st.line);
	appendString(&t, metrics ?
	    "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n" :
	    "Content-Type: text/plain; charset=utf-8\r\n");
	if (kind == REQUEST_BAD_METHOD)
		appendString(&t, "Allow: GET, HEAD\r\n");
	appendText(&t, "Content-Length: %zu\r\nConnection: close\r\n\r\n",
	    bodylen);
	// HEAD keeps the Content-Length of the body it would have got, but no body bytes are copied.
	if (kind == REQUEST_METRICS_HEAD)
		bodylen = 0;
	// A cut header leaves len at cap or beyond, so it is refused here as well; the body is copied
	// without a terminating zero.
	if (t.len + bodylen >= cap)
		return -1;
	memcpy(buf + t.len, body, bodylen);
	return (int)(t.len + bodylen);
}
