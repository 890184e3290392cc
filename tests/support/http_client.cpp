/*
 * TCP and HTTP helpers for tests. onAddress builds every socket from a numeric host and port, and
 * connectTcp and listenTcp add a connect step or a bind-and-listen step. httpRequest sends one raw
 * request, reads until the peer closes or the deadline passes, then splits the status and body out
 * of what came back. httpGet sends Connection: close, so the server's close ends that read.
 * metricValue picks one series out of metrics text, and promtoolCheck runs promtool on such text
 * through a file.
 */
#include "support/http_client.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/files.h"
#include "support/process.h"

/* A socket for host and port, and call(socket, address) on it; the
 * socket, or -1 when any step failed. */
template <typename F>
static int
onAddress(const std::string &host, int port, int type, F call)
{
	struct addrinfo hints{}, *res;

	hints.ai_socktype = SOCK_STREAM;
	// The numeric flags keep getaddrinfo from any name lookup; only its first result is used.
	hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
	if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints,
	    &res) != 0)
		return -1;
	int fd = socket(res->ai_family, type, 0);
	if (fd != -1 && !call(fd, res)) {
		close(fd);
		fd = -1;
	}
	freeaddrinfo(res);
	return fd;
}

int
connectTcp(const std::string &host, int port, bool wait)
{
	return onAddress(host, port, SOCK_STREAM | (wait ? 0 : SOCK_NONBLOCK),
	    [&](int fd, const struct addrinfo *ai) {
		// A non-blocking connect that has only begun reports EINPROGRESS, which counts as success
		// here; the caller learns the outcome later.
		return connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ||
		    (!wait && errno == EINPROGRESS);
	});
}

int
listenTcp(const std::string &host, int port)
{
	return onAddress(host, port, SOCK_STREAM,
	    [](int fd, const struct addrinfo *ai) {
		return bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 &&
		    listen(fd, 1) == 0;
	});
}

HttpAnswer
httpRequest(const std::string &request, const std::string &host, int port,
    int timeout_ms)
{
	HttpAnswer a;
	std::string raw;
	char buf[4096];
	// One deadline covers the whole read, and each poll waits only for the time that is left.
	auto end = std::chrono::steady_clock::now() +
	    std::chrono::milliseconds(timeout_ms);
	int fd = connectTcp(host, port);

	if (fd == -1)
		return a;
	if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
	    (ssize_t)request.size()) {
		close(fd);
		return a;
	}
	for (;;) {
		auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
		    end - std::chrono::steady_clock::now()).count();
		struct pollfd pfd = { fd, POLLIN, 0 };
		// The loop ends on the deadline, a poll timeout or an error. A close by the server ends it
		// through recv returning 0.
		if (left <= 0 || poll(&pfd, 1, (int)left) != 1)
			break;
		ssize_t n = recv(fd, buf, sizeof buf, 0);
		if (n <= 0)
			break;
		raw.append(buf, (size_t)n);
	}
	close(fd);
	size_t head_end = raw.find("\r\n\r\n");
	// Only an HTTP/1.1 status line with a complete header block gives an answer; otherwise status
	// stays 0.
	if (raw.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos)
		return a;
	// For example, "HTTP/1.1 200 OK" gives 200; the body is every byte after the blank line, taken
	// as it came.
	a.status = atoi(raw.c_str() + 9);
	a.body = raw.substr(head_end + 4);
	return a;
}

HttpAnswer
httpGet(const std::string &path, const std::string &host, int port)
{
	return httpRequest("GET " + path + " HTTP/1.1\r\nHost: test\r\n"
	    "Connection: close\r\n\r\n",
	    host, port);
}

double
metricValue(const std::string &text, const std::string &series)
{
	std::istringstream in(text);
	std::string line;

	// A series matches only when a space follows it, so "up" does not match "up_total 3"; the
	// first matching line wins.
	while (std::getline(in, line))
		if (line.size() > series.size() + 1 &&
		    line.compare(0, series.size(), series) == 0 &&
		    line[series.size()] == ' ')
			return strtod(line.c_str() + series.size() + 1, nullptr);
	return -1;
}

std::string
promtoolCheck(const std::string &text, const std::string &dir)
{
	std::string in = dir + "/metrics.txt", out = dir + "/promtool.out";
	FILE *f = fopen(in.c_str(), "w");
	if (f == nullptr)
		return "cannot write " + in;
	fputs(text.c_str(), f);
	fclose(f);
	Spawn s;
	s.program = "promtool";
	s.argv = { "promtool", "check", "metrics" };
	s.in = in;
	// stdout and stderr go to one file, so any diagnostic lands in said.
	s.out = s.err = out;
	int status = runProcess(s, 30000);
	std::string said = readFile(out);
	// Any output at all counts as a complaint, even with exit status 0.
	if (status != 0 || !said.empty())
		return "promtool status " + std::to_string(status) + ": " + said;
	return "";
}
