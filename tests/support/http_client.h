#ifndef TESTS_SUPPORT_HTTP_CLIENT_H
#define TESTS_SUPPORT_HTTP_CLIENT_H

#include <string>

/* The tests as clients of the service's metrics server. */

constexpr char METRICS_TEST_LISTEN[] = "127.0.0.1:9898";

struct HttpAnswer {
	int status = 0;		/* 0: no answer */
	std::string body;
};

/* Connects to host (a literal) and port; the socket, or -1. Unless wait,
 * the socket is non-blocking and the connect only started. */
int connectTcp(const std::string &host, int port, bool wait = true);
/* A socket that listens on host and port, to keep others off it; or -1. */
int listenTcp(const std::string &host, int port);
/* Sends request as it stands and reads until the server closes, at most
 * timeout_ms. */
HttpAnswer httpRequest(const std::string &request,
    const std::string &host = "127.0.0.1", int port = 9898,
    int timeout_ms = 10000);
HttpAnswer httpGet(const std::string &path = "/metrics",
    const std::string &host = "127.0.0.1", int port = 9898);

/* The value of one series in metrics text, the series written as in the
 * text (name and labels); -1 when it is not there. */
double metricValue(const std::string &text, const std::string &series);

/* promtool's verdict on metrics text, which it reads from a file it
 * writes in dir: "" when it has nothing to say. */
std::string promtoolCheck(const std::string &text, const std::string &dir);

#endif
