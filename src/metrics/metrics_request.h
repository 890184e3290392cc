#ifndef METRICS_METRICS_REQUEST_H
#define METRICS_METRICS_REQUEST_H

#include <cstddef>

/* What the metrics server makes of the bytes a client sent so far. */
enum RequestKind {
	REQUEST_INCOMPLETE,	/* no end of the header yet: read on */
	REQUEST_METRICS,	/* GET /metrics */
	REQUEST_METRICS_HEAD,	/* HEAD /metrics: the header alone */
	REQUEST_NOT_FOUND,	/* any other path */
	REQUEST_BAD_METHOD,	/* neither GET nor HEAD */
	REQUEST_BAD,		/* not an HTTP/1 request line */
	REQUEST_TOO_LONG,	/* cap bytes and still no end of the header */
};

/*
 * Looks at the len bytes received into a buffer of cap bytes. The request
 * is taken once its header has ended (an empty line); only the request
 * line counts, and a query after the path is ignored.
 */
RequestKind classifyRequest(const char *buf, size_t len, size_t cap);

/*
 * Writes the whole answer to a request of this kind: status line, header
 * and, unless for HEAD, the body (for REQUEST_METRICS and _HEAD, the
 * metrics text of length bodylen; else a short text of its own). Returns
 * the length, or -1 when cap is too small.
 */
int formatResponse(char *buf, size_t cap, RequestKind kind,
    const char *body, size_t bodylen);

#endif
