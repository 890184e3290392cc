#include "service/accept_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "metrics/metrics_store.h"
#include "monotonic_clock.h"
#include "message/console_lines.h"
#include "service/accept_throttle.h"
#include "service/child_process.h"
#include "service/metrics_server.h"
#include "service/proxy_read.h"
#include "service/signals.h"
#include "service/source_address.h"
#include "service/waiting_room.h"
#include "service/worker_table.h"
#include "service/writer_process.h"

/* Accepts in one go at most, so that ended workers are reaped between. */
constexpr int ACCEPT_BATCH = 64;

struct AcceptLoop {
	int fd_server;		/* -1 once closed at a stop */
	WorkerTable workers;
	WaitingRoom room;
	AcceptThrottle throttle;
	/* connections of listed balancers: before their header, and after a
	 * LOCAL one; each due PROXY_HEADER_TIMEOUT_MS after it entered */
	WaitingRoom headers;
	WaitingRoom locals;
	struct pollfd *pfds;	/* the listening socket's, headers', locals' */
	WriterProcess writer;
	const Settings *settings;
};

/* Closing with a zero linger time sends a reset instead of an orderly
 * close: the peer can tell its message was not taken. */
static void
resetConnection(int fd)
{
	struct linger lg = { 1, 0 };

	if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg) == -1)
		perror("setsockopt");
	close(fd);
}

/*
 * A worker holds no descriptor but its connection and standard I/O: the
 * waiting connections must close when the listener closes them. Without
 * any, the listening socket is the one other descriptor.
 */
static void
closeListenerDescriptors(const AcceptLoop *l, int fd)
{
	if (l->room.count + l->headers.count + l->locals.count == 0) {
		close(l->fd_server);
		return;
	}
	if (fd > 3)
		close_range(3, (unsigned)fd - 1, 0);
	close_range((unsigned)fd + 1, ~0U, 0);
}

static void
startWorker(AcceptLoop *l, int fd, const SourceAddress *src,
    long long deadline_ms)
{
	/* a worker must not inherit unwritten lines of the listener */
	fflush(stdout);

	pid_t pid = fork();
	if (pid == 0) {
		closeListenerDescriptors(l, fd);
		if (l->writer.fd_listen != -1)
			close(l->writer.fd_listen);
		long left = (long)(deadline_ms - monotonicMs());
		doChildProcess(l->settings, fd, left > 0 ? left : 0);
	}
	if (pid == -1) {
		perror("fork");
		resetConnection(fd);
		return;
	}
	workerStarted(&l->workers, pid, src);
	close(fd);
}

static int
reapWorkers(AcceptLoop *l)
{
	int ended = 0, status;
	pid_t pid;

	while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
		if (workerEnded(&l->workers, pid))
			ended++;
		else if (!writerEnded(&l->writer, pid, status, monotonicMs()))
			metricsServerEnded(pid, status);
	}
	return ended;
}

static void
startWaitingWorkers(AcceptLoop *l)
{
	WaitingConnection c;

	while (takeNextReady(&l->room, &l->workers, &c))
		startWorker(l, c.fd, &c.source, c.deadline_ms);
}

static void
closeExpired(AcceptLoop *l, long long now)
{
	WaitingConnection c;
	char text[INET6_ADDRSTRLEN];

	while (takeExpired(&l->room, now, &c)) {
		sourceText(&c.source, text, sizeof text);
		fflush(stdout);
		fprintf(stderr, "server: connection from %s closed, no worker "
		    "free within the receive time-out\n", text);
		close(c.fd);
	}
}

/* The connection of src, from its accept or once its balancer's header
 * is read; its message is due by deadline. */
static void
takeConnection(AcceptLoop *l, int fd, const SourceAddress *src,
    long long deadline)
{
	char text[INET6_ADDRSTRLEN];

	sourceText(src, text, sizeof text);
	/* up to ACCEPT_BATCH pairs of these between two flushes */
	printWholeLine(stdout, "Socket accepted %d", fd);
	printWholeLine(stdout, "server: get connection from %s", text);

	if (mayStartWorker(&l->workers, src)) {
		startWorker(l, fd, src, deadline);
		return;
	}
	WaitingConnection c = { fd, *src, deadline };
	if (enterWaitingRoom(&l->room, &c) == -1) {
		fflush(stdout);
		fprintf(stderr, "server: %d connections wait for a worker, "
		    "connection from %s reset\n", l->room.count, text);
		resetConnection(fd);
	}
}

static void
closeRefused(int fd, const SourceAddress *balancer, const char *why)
{
	char text[INET6_ADDRSTRLEN];

	sourceText(balancer, text, sizeof text);
	fflush(stdout);
	fprintf(stderr, "server: connection from %s closed, %s\n", text, why);
	close(fd);
}

/* The receive time-out of a balancer's connection counts from its accept,
 * or after a LOCAL header from that header. */
static long long
receiveDeadline(const WaitingConnection *c)
{
	return c->deadline_ms - PROXY_HEADER_TIMEOUT_MS + RECEIVE_TIMEOUT_MS;
}

/* Reads on at the connection at i of headers (or of locals, after its
 * LOCAL header); it leaves the room unless it has to wait for more. */
static void
readBalancerAt(AcceptLoop *l, WaitingRoom *room, int i, bool polled,
    bool peer_closed)
{
	WaitingConnection c = room->entries[i];
	SourceAddress sender;
	const char *why = nullptr;
	ProxyStep step = room == &l->locals ? readAfterLocal(c.fd) :
	    readProxyHeader(c.fd, polled, peer_closed, &sender, &why);

	if (step == PROXY_STEP_WAIT)
		return;
	takeOutAt(room, i, &c);
	switch (step) {
	case PROXY_STEP_SENDER:
		takeConnection(l, c.fd, &sender, receiveDeadline(&c));
		break;
	case PROXY_STEP_LOCAL:
		/* the count of both rooms is unchanged: it fits */
		c.deadline_ms = monotonicMs() + PROXY_HEADER_TIMEOUT_MS;
		enterWaitingRoom(&l->locals, &c);
		break;
	case PROXY_STEP_OWN:
		takeConnection(l, c.fd, &c.source, receiveDeadline(&c));
		break;
	case PROXY_STEP_QUIET:
		close(c.fd);
		break;
	default:
		closeRefused(c.fd, &c.source, why);
	}
}

/* A connection from a listed balancer waits for its header, most often
 * there already; one from anyone else is a direct peer. */
static void
acceptedConnection(AcceptLoop *l, int fd, const struct sockaddr *peer)
{
	long long now = monotonicMs();
	WaitingConnection c = { fd, {}, now + PROXY_HEADER_TIMEOUT_MS };

	countMetric(CONNECTIONS_ACCEPTED);
	sourceOf(peer, &c.source);
	if (!proxyFromListed(&l->settings->listener.proxy_from, peer)) {
		takeConnection(l, fd, &c.source, now + RECEIVE_TIMEOUT_MS);
		return;
	}
	int waiting = l->headers.count + l->locals.count;
	if (waiting >= PROXY_WAIT_SIZE) {
		char text[INET6_ADDRSTRLEN];
		sourceText(&c.source, text, sizeof text);
		fflush(stdout);
		fprintf(stderr, "server: %d connections wait for a PROXY "
		    "header, connection from %s reset\n", waiting, text);
		resetConnection(fd);
		return;
	}
	enterWaitingRoom(&l->headers, &c);
	readBalancerAt(l, &l->headers, l->headers.count - 1, false, false);
}

/* One still without its header is closed; a balancer's own connection
 * after a LOCAL header gets its worker like a direct peer's. */
static void
closeLateHeaders(AcceptLoop *l, long long now)
{
	WaitingConnection c;

	while (takeExpired(&l->headers, now, &c))
		closeRefused(c.fd, &c.source, proxyLateReason(c.fd));
	while (takeExpired(&l->locals, now, &c))
		takeConnection(l, c.fd, &c.source, receiveDeadline(&c));
}

/* From the last, so that taking one out moves none still to be read, and
 * one that moves to locals is not read again. */
static void
readBalancers(AcceptLoop *l, int headers, int locals)
{
	for (int i = locals - 1; i >= 0; i--) {
		if (l->pfds[1 + headers + i].revents != 0)
			readBalancerAt(l, &l->locals, i, true, false);
	}
	for (int i = headers - 1; i >= 0; i--) {
		short ev = l->pfds[1 + i].revents;
		if (ev != 0)
			readBalancerAt(l, &l->headers, i, true,
			    (ev & (POLLRDHUP | POLLHUP | POLLERR)) != 0);
	}
}

static void
acceptConnections(AcceptLoop *l)
{
	for (int i = 0; i < ACCEPT_BATCH &&
	    l->workers.live < l->workers.max_workers; i++) {
		struct sockaddr_storage their_addr;
		socklen_t addr_size = sizeof their_addr;
		int fd = accept(l->fd_server, (struct sockaddr *)&their_addr,
		    &addr_size);
		if (fd != -1) {
			acceptedConnection(l, fd,
			    (struct sockaddr *)&their_addr);
			continue;
		}
		if (errno == EAGAIN || errno == EWOULDBLOCK)
			return;
		/* a peer that gave up before its accept is one of these too */
		fflush(stdout);
		acceptFailed(&l->throttle, errno, monotonicMs(), stderr);
		if (acceptPaused(&l->throttle, monotonicMs()))
			return;
	}
}

/* When the next waiting connection or the throttle is due, or -1. */
static long long
nextWakeUp(const AcceptLoop *l, long long now)
{
	long long due[] = { nextDeadline(&l->room), nextDeadline(&l->headers),
	    nextDeadline(&l->locals),
	    l->fd_server == -1 ? -1 : acceptThrottleDue(&l->throttle, now),
	    writerDue(&l->writer) };
	long long wake = -1;

	for (long long d : due) {
		if (d != -1 && (wake == -1 || d < wake))
			wake = d;
	}
	return wake;
}

/* Returns whether the listening socket has connections to accept; the
 * headers of balancers are read here. */
static bool
waitForEvents(AcceptLoop *l)
{
	struct pollfd *pfd = l->pfds;
	long long now = monotonicMs();
	bool accepting = l->fd_server != -1 &&
	    l->workers.live < l->workers.max_workers &&
	    !acceptPaused(&l->throttle, now);
	long long wake = nextWakeUp(l, now);
	struct timespec ts, *timeout = nullptr;
	sigset_t none;

	if (wake != -1) {
		long long ms = wake > now ? wake - now : 0;
		ts.tv_sec = (time_t)(ms / 1000);
		ts.tv_nsec = (long)(ms % 1000) * 1000000;
		timeout = &ts;
	}
	/* a negative descriptor is left out by ppoll */
	pfd[0] = { accepting ? l->fd_server : -1, POLLIN, 0 };
	int headers = l->headers.count, locals = l->locals.count;
	for (int i = 0; i < headers; i++)
		pfd[1 + i] = { l->headers.entries[i].fd, POLLIN | POLLRDHUP, 0 };
	for (int i = 0; i < locals; i++)
		pfd[1 + headers + i] = { l->locals.entries[i].fd, POLLIN, 0 };
	fflush(stdout);
	/* the caught signals are blocked except in here: none slips by */
	sigemptyset(&none);
	int n = ppoll(pfd, (nfds_t)(1 + headers + locals), timeout, &none);
	if (n == -1 && errno != EINTR)
		perror("ppoll");
	if (n > 0 && headers + locals > 0)
		readBalancers(l, headers, locals);
	return n > 0 && (pfd[0].revents & POLLIN);
}

static void
stopAccepting(AcceptLoop *l)
{
	/*
	 * Connections still in the kernel's queue are reset by this close,
	 * unless a service manager holds the socket too: then they wait for
	 * the next start.
	 */
	if (close(l->fd_server) == -1)
		perror("close");
	l->fd_server = -1;
}

int
waitingRoomSizeFor(long descriptor_limit)
{
	/* an unknown limit is the usual one, far above the room */
	if (descriptor_limit == -1 ||
	    descriptor_limit >= WAITING_ROOM_SIZE + LISTENER_DESCRIPTORS)
		return WAITING_ROOM_SIZE;
	if (descriptor_limit <= LISTENER_DESCRIPTORS)
		return 1;
	return (int)(descriptor_limit - LISTENER_DESCRIPTORS);
}

int
runAcceptLoop(int fd_server, const Settings *s, int room_size)
{
	AcceptLoop l = {};
	int proxied = s->listener.proxy_from.count > 0 ? PROXY_WAIT_SIZE : 0;

	if (initWorkerTable(&l.workers, s->listener.max_workers,
	    s->listener.max_per_source) == -1 ||
	    initWaitingRoom(&l.room, room_size) == -1 ||
	    (proxied > 0 && (initWaitingRoom(&l.headers, proxied) == -1 ||
	    initWaitingRoom(&l.locals, proxied) == -1)) ||
	    (l.pfds = (struct pollfd *)calloc((size_t)proxied + 1,
	    sizeof *l.pfds)) == nullptr) {
		perror("calloc");
		freeWaitingRoom(&l.locals);
		freeWaitingRoom(&l.headers);
		freeWaitingRoom(&l.room);
		freeWorkerTable(&l.workers);
		return -1;
	}
	l.fd_server = fd_server;
	l.settings = s;
	initAcceptThrottle(&l.throttle);
	initWriterProcess(&l.writer, s, monotonicMs());

	for (;;) {
		if (child_ended) {
			child_ended = 0;
			if (reapWorkers(&l) > 0)
				startWaitingWorkers(&l);
		}
		long long now = monotonicMs();
		startWriterWhenDue(&l.writer, s, now);
		closeExpired(&l, now);
		closeLateHeaders(&l, now);
		reportAcceptRepeats(&l.throttle, now, stderr);
		if (stop_requested && l.fd_server != -1)
			stopAccepting(&l);
		if (l.fd_server == -1 && l.workers.live == 0 &&
		    l.room.count + l.headers.count + l.locals.count == 0) {
			stopWriter(&l.writer);
			break;
		}
		setMetricGauge(WORKERS_ALIVE, l.workers.live);
		setMetricGauge(WAITING_CONNECTIONS, l.room.count);
		if (waitForEvents(&l))
			acceptConnections(&l);
	}
	puts("server: stopped");
	fflush(stdout);
	free(l.pfds);
	freeWaitingRoom(&l.locals);
	freeWaitingRoom(&l.headers);
	freeWaitingRoom(&l.room);
	freeWorkerTable(&l.workers);
	return 0;
}
