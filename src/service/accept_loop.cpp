#include "service/accept_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "metrics/metrics_store.h"
#include "monotonic_clock.h"
#include "service/accept_throttle.h"
#include "service/child_process.h"
#include "service/metrics_server.h"
#include "service/signals.h"
#include "service/source_address.h"
#include "service/waiting_room.h"
#include "service/worker_table.h"

/* Accepts in one go at most, so that ended workers are reaped between. */
constexpr int ACCEPT_BATCH = 64;

struct AcceptLoop {
	int fd_server;		/* -1 once closed at a stop */
	WorkerTable workers;
	WaitingRoom room;
	AcceptThrottle throttle;
	const Settings *settings;	/* for the workers only */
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
	if (l->room.count == 0) {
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
		else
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

static void
takeConnection(AcceptLoop *l, int fd, const struct sockaddr *peer)
{
	SourceAddress src;
	char text[INET6_ADDRSTRLEN];
	long long deadline = monotonicMs() + RECEIVE_TIMEOUT_MS;

	countMetric(CONNECTIONS_ACCEPTED);
	sourceOf(peer, &src);
	sourceText(&src, text, sizeof text);
	printf("Socket accepted %d\n", fd);
	printf("server: get connection from %s\n", text);

	if (mayStartWorker(&l->workers, &src)) {
		startWorker(l, fd, &src, deadline);
		return;
	}
	WaitingConnection c = { fd, src, deadline };
	if (enterWaitingRoom(&l->room, &c) == -1) {
		fflush(stdout);
		fprintf(stderr, "server: %d connections wait for a worker, "
		    "connection from %s reset\n", l->room.count, text);
		resetConnection(fd);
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
			takeConnection(l, fd, (struct sockaddr *)&their_addr);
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
	long long a = nextDeadline(&l->room);
	long long b = l->fd_server == -1 ? -1 :
	    acceptThrottleDue(&l->throttle, now);

	if (a == -1)
		return b;
	if (b == -1)
		return a;
	return a < b ? a : b;
}

/* Returns whether the listening socket has connections to accept. */
static bool
waitForEvents(AcceptLoop *l)
{
	struct pollfd pfd = { l->fd_server, POLLIN, 0 };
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
	fflush(stdout);
	/* the caught signals are blocked except in here: none slips by */
	sigemptyset(&none);
	int n = ppoll(&pfd, accepting ? 1 : 0, timeout, &none);
	if (n == -1 && errno != EINTR)
		perror("ppoll");
	return n > 0 && (pfd.revents & POLLIN);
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
runAcceptLoop(int fd_server, const Settings *s)
{
	AcceptLoop l = {};

	if (initWorkerTable(&l.workers, s->listener.max_workers,
	    s->listener.max_per_source) == -1 ||
	    initWaitingRoom(&l.room, WAITING_ROOM_SIZE) == -1) {
		perror("calloc");
		freeWorkerTable(&l.workers);
		return -1;
	}
	l.fd_server = fd_server;
	l.settings = s;
	initAcceptThrottle(&l.throttle);

	for (;;) {
		if (child_ended) {
			child_ended = 0;
			if (reapWorkers(&l) > 0)
				startWaitingWorkers(&l);
		}
		long long now = monotonicMs();
		closeExpired(&l, now);
		reportAcceptRepeats(&l.throttle, now, stderr);
		if (stop_requested && l.fd_server != -1)
			stopAccepting(&l);
		if (l.fd_server == -1 && l.workers.live == 0 &&
		    l.room.count == 0)
			break;
		setMetricGauge(WORKERS_ALIVE, l.workers.live);
		setMetricGauge(WAITING_CONNECTIONS, l.room.count);
		if (waitForEvents(&l))
			acceptConnections(&l);
	}
	puts("server: stopped");
	fflush(stdout);
	freeWaitingRoom(&l.room);
	freeWorkerTable(&l.workers);
	return 0;
}
