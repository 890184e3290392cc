#include "service/metrics_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "error_text.h"
#include "exit_status.h"
#include "metrics/metrics_address.h"
#include "metrics/metrics_request.h"
#include "metrics/metrics_store.h"
#include "metrics/metrics_text.h"
#include "monotonic_clock.h"
#include "outputs/spool_count.h"
#include "service/net.h"
#include "service/signals.h"

#ifndef VODU_VERSION
#define VODU_VERSION "unknown"
#endif

/* Connections the kernel holds before the server accepts them. */
constexpr int METRICS_BACKLOG = 64;
constexpr size_t RESPONSE_SIZE = METRICS_TEXT_SIZE + 256;

static pid_t server_pid = -1;	/* in the listener; -1 once reaped */

struct MetricsClient {
	int fd;			/* -1: free */
	long long deadline_ms;
	size_t got;		/* bytes of the request so far */
	int len;		/* of the answer; 0 while reading */
	int sent;
	char request[METRICS_REQUEST_SIZE];
	char response[RESPONSE_SIZE];
};

struct MetricsServer {
	int fd;
	const char *spool;	/* nullptr without one */
	bool spool_unreadable;	/* at the last scrape */
	MetricsClient clients[METRICS_CLIENTS];
};

static void
dropClient(MetricsClient *c)
{
	close(c->fd);
	c->fd = -1;
}

static void
answer(MetricsServer *m, MetricsClient *c, RequestKind kind)
{
	char body[METRICS_TEXT_SIZE];
	int bodylen = 0;

	if (kind == REQUEST_METRICS || kind == REQUEST_METRICS_HEAD) {
		MetricValues v;
		readMetrics(&v);
		v.spool_readings = m->spool == nullptr ? 0 :
		    countSpooled(m->spool);
		/* told once when it starts, not at every scrape */
		if (v.spool_readings == -1 && !m->spool_unreadable)
			perror(m->spool);
		m->spool_unreadable = v.spool_readings == -1;
		bodylen = formatMetrics(body, sizeof body, &v, VODU_VERSION);
	}
	c->len = bodylen == -1 ? -1 : formatResponse(c->response,
	    sizeof c->response, kind, body, (size_t)bodylen);
	if (c->len <= 0) {
		fprintf(stderr, "metrics: answer does not fit\n");
		dropClient(c);
	}
	c->sent = 0;
}

static void
writeClient(MetricsClient *c)
{
	ssize_t n = send(c->fd, c->response + c->sent,
	    (size_t)(c->len - c->sent), MSG_NOSIGNAL | MSG_DONTWAIT);

	if (n == -1) {
		if (errno != EAGAIN && errno != EWOULDBLOCK)
			dropClient(c);
		return;
	}
	c->sent += (int)n;
	if (c->sent == c->len) {
		shutdown(c->fd, SHUT_WR);
		dropClient(c);
	}
}

static void
readClient(MetricsServer *m, MetricsClient *c)
{
	ssize_t n = recv(c->fd, c->request + c->got,
	    sizeof c->request - c->got, MSG_DONTWAIT);

	if (n == 0 || (n == -1 && errno != EAGAIN && errno != EWOULDBLOCK)) {
		dropClient(c);
		return;
	}
	if (n == -1)
		return;
	c->got += (size_t)n;
	RequestKind kind = classifyRequest(c->request, c->got,
	    sizeof c->request);
	if (kind == REQUEST_INCOMPLETE)
		return;
	answer(m, c, kind);
	if (c->fd != -1)
		writeClient(c);
}

/* A free slot, or the slot of the client that came first, which goes:
 * idle connections cannot keep a scrape out for longer than it takes
 * METRICS_CLIENTS newer ones to arrive. */
static MetricsClient *
slotForNewClient(MetricsServer *m)
{
	MetricsClient *oldest = &m->clients[0];

	for (MetricsClient &c : m->clients) {
		if (c.fd == -1)
			return &c;
		if (c.deadline_ms < oldest->deadline_ms)
			oldest = &c;
	}
	dropClient(oldest);
	return oldest;
}

static void
acceptClients(MetricsServer *m)
{
	for (int i = 0; i < METRICS_CLIENTS; i++) {
		int fd = accept4(m->fd, nullptr, nullptr,
		    SOCK_NONBLOCK | SOCK_CLOEXEC);
		if (fd == -1) {
			if (errno != EAGAIN && errno != EWOULDBLOCK &&
			    errno != ECONNABORTED)
				perror("metrics: accept");
			return;
		}
		MetricsClient *c = slotForNewClient(m);
		c->fd = fd;
		c->deadline_ms = monotonicMs() + METRICS_TIMEOUT_MS;
		c->got = 0;
		c->len = 0;
	}
}

static void
dropExpired(MetricsServer *m, long long now)
{
	for (MetricsClient &c : m->clients)
		if (c.fd != -1 && c.deadline_ms <= now)
			dropClient(&c);
}

/* Waits for the next event; -1 in the poll means: nothing to watch. */
static void
waitForClients(MetricsServer *m, struct pollfd *pfd)
{
	long long now = monotonicMs(), wake = -1;
	struct timespec ts, *timeout = nullptr;
	sigset_t none;

	pfd[0] = { m->fd, POLLIN, 0 };
	for (int i = 0; i < METRICS_CLIENTS; i++) {
		MetricsClient *c = &m->clients[i];
		pfd[i + 1] = { c->fd, (short)(c->len > 0 ? POLLOUT : POLLIN), 0 };
		if (c->fd != -1 && (wake == -1 || c->deadline_ms < wake))
			wake = c->deadline_ms;
	}
	if (wake != -1) {
		long long ms = wake > now ? wake - now : 0;
		ts.tv_sec = (time_t)(ms / 1000);
		ts.tv_nsec = (long)(ms % 1000) * 1000000;
		timeout = &ts;
	}
	sigemptyset(&none);
	if (ppoll(pfd, METRICS_CLIENTS + 1, timeout, &none) == -1) {
		if (errno != EINTR)
			perror("metrics: ppoll");
		for (int i = 0; i <= METRICS_CLIENTS; i++)
			pfd[i].revents = 0;
	}
}

/* The server's life, in its own process; SIGTERM or SIGINT ends it. */
[[noreturn]] static void
serveMetrics(int fd, const char *spool)
{
	MetricsServer *m = (MetricsServer *)calloc(1, sizeof *m);
	struct pollfd pfd[METRICS_CLIENTS + 1];

	if (m == nullptr) {
		perror("metrics: calloc");
		_exit(EXIT_NO_MEMORY);
	}
	/* accepts go on until none is left, and never wait */
	int flags = fcntl(fd, F_GETFL);
	if (flags == -1 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) {
		perror("metrics: fcntl");
		_exit(EXIT_SOCKET);
	}
	m->fd = fd;
	m->spool = spool;
	for (MetricsClient &c : m->clients)
		c.fd = -1;
	while (!stop_requested) {
		waitForClients(m, pfd);
		for (int i = 0; i < METRICS_CLIENTS; i++) {
			MetricsClient *c = &m->clients[i];
			if (c->fd == -1 || pfd[i + 1].revents == 0)
				continue;
			if (c->len > 0)
				writeClient(c);
			else
				readClient(m, c);
		}
		dropExpired(m, monotonicMs());
		if (pfd[0].revents & POLLIN)
			acceptClients(m);
	}
	_exit(0);
}

/* Returns 0, or the exit status of the failed step with why. */
static int
openMetricsSocket(const char *text, int *fd, char *why, size_t whylen)
{
	MetricsAddress a;

	/* the argument scan has refused a malformed one already */
	if (parseMetricsAddress(text, &a, why, whylen) == -1)
		return EXIT_BAD_OPTION;
	return openPortListener(a.host, a.port, METRICS_BACKLOG, fd, why,
	    whylen);
}

int
checkMetricsPort(const char *text, char *why, size_t whylen)
{
	int fd;

	if (openMetricsSocket(text, &fd, why, whylen) != 0)
		return -1;
	close(fd);
	return 0;
}

int
startMetricsServer(const Settings *s, int fd_server)
{
	char why[ERROR_TEXT_SIZE];
	int fd, status;

	if (!s->metrics_enabled)
		return 0;
	if (openMetricsStore() == -1)
		return EXIT_NO_MEMORY;
	setMetricGauge(START_TIME, (int64_t)time(nullptr));
	if ((status = openMetricsSocket(s->metrics_listen, &fd, why,
	    sizeof why)) != 0) {
		fprintf(stderr, "--metrics-listen=%s: %s\n", s->metrics_listen,
		    why);
		return status;
	}

	pid_t listener = getpid();
	fflush(stdout);
	pid_t pid = fork();
	if (pid == 0) {
		/* no listener, no metrics: nothing else would stop it */
		if (prctl(PR_SET_PDEATHSIG, SIGTERM) == -1 ||
		    getppid() != listener)
			_exit(0);
		close(fd_server);
		serveMetrics(fd, s->spool_enabled ? s->spoolfile : nullptr);
	}
	if (pid == -1) {
		perror("fork");
		close(fd);
		return EXIT_PROCESS_SETUP;
	}
	/* workers must not hold the metrics port open */
	close(fd);
	server_pid = pid;
	printf("server: metrics on http://%s/metrics\n", s->metrics_listen);
	return 0;
}

bool
metricsServerEnded(pid_t pid, int status)
{
	if (pid != server_pid)
		return false;
	server_pid = -1;
	if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
		fflush(stdout);
		fprintf(stderr, "server: the metrics server ended (%s %d); "
		    "metrics are off until the service is restarted\n",
		    WIFSIGNALED(status) ? "signal" : "status",
		    WIFSIGNALED(status) ? WTERMSIG(status) :
		    WEXITSTATUS(status));
	}
	return true;
}

void
stopMetricsServer(void)
{
	int status;

	if (server_pid == -1)
		return;
	if (kill(server_pid, SIGTERM) == -1)
		perror("kill");
	/* it ends at once; should it not, the stop must not wait for it */
	for (int i = 0; i < 100; i++) {
		if (waitpid(server_pid, &status, WNOHANG) != 0)
			break;
		if (i == 99) {
			kill(server_pid, SIGKILL);
			waitpid(server_pid, &status, 0);
		}
		usleep(10000);
	}
	server_pid = -1;
}
