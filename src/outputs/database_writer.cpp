#include "outputs/database_writer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "message/console_lines.h"
#include "metrics/metrics_store.h"
#include "outputs/batch_store.h"
#include "outputs/database_spool.h"
#include "outputs/spool.h"
#include "outputs/writer_protocol.h"

namespace {

/* A worker connected but silent this long is not one of ours. */
constexpr long long REQUEST_TIMEOUT_MS = 10 * 1000;
/* Markers are swept at most this often, after a drain left the spool
 * empty. */
constexpr long long SWEEP_INTERVAL_MS = 60LL * 60 * 1000;
/* With nothing spooled, the spool file is looked at (one stat) this
 * often: a worker spools by itself when it finds no writer. */
constexpr long long SPOOL_LOOK_MS = 1000;

struct Client {
	int fd;
	long long since_ms;
};

struct Pending {
	int fd;
	SpoolEntry entry;
};

struct Writer {
	WriterDb w;
	int batch;
	const char *spool;
	int fd_listen;
	std::vector<Client> clients;	/* connected, request not read yet */
	std::vector<Pending> queue;	/* requests read, in their order */
	long long next_drain_ms;
	int drain_retry_s;
	bool drain_failing;
	long long last_sweep_ms;
	/* for the summary at the end */
	long long readings;
	long long batches;
	int largest;
};

long long
nowUs(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

long long
nowMs(void)
{
	return nowUs() / 1000;
}

/* Reads the request of a client; true when it has not come yet, false
 * once it was queued, or the client was closed (it closed, or sent what
 * is not a request). */
bool
readRequest(Writer *wr, int fd)
{
	WriterRequest q;
	ssize_t n = recv(fd, &q, sizeof q, MSG_DONTWAIT);

	if (n == -1 && (errno == EAGAIN || errno == EINTR))
		return true;
	if (n != (ssize_t)sizeof q || q.magic != WRITER_MAGIC || q.key == 0) {
		close(fd);
		return false;
	}
	q.reading.p_id[sizeof q.reading.p_id - 1] = '\0';
	wr->queue.push_back(Pending{ fd, SpoolEntry{ q.reading, q.arrival,
	    q.key } });
	return false;
}

void
acceptClients(Writer *wr)
{
	for (;;) {
		int fd = accept4(wr->fd_listen, nullptr, nullptr,
		    SOCK_NONBLOCK | SOCK_CLOEXEC);
		if (fd == -1) {
			if (errno != EAGAIN && errno != EWOULDBLOCK &&
			    errno != EINTR && errno != ECONNABORTED)
				perror("database writer: accept");
			return;
		}
		if (!peerIsSameUser(fd)) {
			close(fd);
			continue;
		}
		/* a worker sends its request as it connects: most are there
		 * already, and need no poll */
		if (readRequest(wr, fd))
			wr->clients.push_back(Client{ fd, nowMs() });
	}
}

void
readRequests(Writer *wr, const std::vector<struct pollfd> &pfds)
{
	std::vector<Client> still;
	long long now = nowMs();

	for (size_t i = 0; i < wr->clients.size(); i++) {
		const Client &c = wr->clients[i];
		short ev = pfds[i + 1].revents;
		if (ev != 0 && !readRequest(wr, c.fd))
			continue;
		if (now - c.since_ms > REQUEST_TIMEOUT_MS) {
			close(c.fd);
			continue;
		}
		still.push_back(c);
	}
	wr->clients.swap(still);
}

/* Whether the worker got its answer. */
bool
answer(const Pending *p, WriterOutcome outcome, const char *why)
{
	WriterAnswer a;

	memset(&a, 0, sizeof a);
	a.magic = WRITER_MAGIC;
	a.outcome = outcome;
	snprintf(a.why, sizeof a.why, "%s", why);
	/* a worker that gave up has shut its socket: the send fails */
	bool heard = send(p->fd, &a, sizeof a, MSG_NOSIGNAL | MSG_DONTWAIT) ==
	    (ssize_t)sizeof a;
	close(p->fd);
	return heard;
}

/* Whether the worker of a request read earlier has withdrawn it. */
bool
withdrawn(int fd)
{
	uint32_t word = 0;

	return recv(fd, &word, sizeof word, MSG_DONTWAIT) ==
	    (ssize_t)sizeof word && word == WRITER_WITHDRAWN;
}

/*
 * Drops the requests whose workers gave up waiting: each such worker
 * withdrew its reading and spools it itself, with its key, so storing it
 * here as well could store it twice. (A worker that gives up after this
 * look finds its reading's key in the batch's marker when its copy is
 * drained; one that ended without withdrawing, killed say, spools nothing,
 * so its reading is stored here.)
 */
void
dropWithdrawn(Writer *wr)
{
	std::vector<struct pollfd> pfds;

	for (const Pending &p : wr->queue)
		pfds.push_back(pollfd{ p.fd, POLLIN, 0 });
	if (poll(pfds.data(), pfds.size(), 0) <= 0)
		return;
	std::vector<Pending> still;
	for (size_t i = 0; i < wr->queue.size(); i++) {
		if (pfds[i].revents != 0 && withdrawn(wr->queue[i].fd))
			close(wr->queue[i].fd);
		else
			still.push_back(wr->queue[i]);
	}
	wr->queue.swap(still);
}

void drainStep(Writer *wr);

void
sendBatch(Writer *wr)
{
	int n = (int)wr->queue.size() < wr->batch ? (int)wr->queue.size() :
	    wr->batch;
	std::vector<SpoolEntry> e((size_t)n);
	WriterOutcome outcome = WRITER_STORED;
	char why[ERROR_TEXT_SIZE] = "";

	for (int i = 0; i < n; i++)
		e[(size_t)i] = wr->queue[(size_t)i].entry;
	long long began = nowUs();
	int stored = storeBatch(&wr->w, e.data(), n);
	observeMetric(BATCH_READINGS, (uint64_t)n);
	observeMetric(BATCH_COMMIT_TIME, (uint64_t)(nowUs() - began));
	if (stored == -1) {
		fflush(stdout);
		fprintf(stderr, "%s\n", wr->w.error);
		if (wr->spool == nullptr)
			outcome = WRITER_NOT_STORED;
		else if (appendBatchToSpoolFile(wr->spool, e.data(), n, why,
		    sizeof why) == 0)
			outcome = WRITER_SPOOLED;
		else
			outcome = WRITER_LOST;
	}
	bool all_heard = true;
	for (int i = 0; i < n; i++)
		all_heard &= answer(&wr->queue[(size_t)i], outcome, why);
	/* a worker that did not hear "stored" spooled its copy, whose key
	 * the batch's marker keeps for its redelivery */
	if (outcome == WRITER_STORED && all_heard)
		wr->w.answered.push_back(e[0].key);
	wr->queue.erase(wr->queue.begin(), wr->queue.begin() + n);
	wr->readings += n;
	wr->batches++;
	if (n > wr->largest)
		wr->largest = n;
	/* the database took a batch: what waits in the spool goes next */
	if (outcome == WRITER_STORED && wr->spool != nullptr &&
	    spoolHasContent(wr->spool))
		drainStep(wr);
}

void
drainFailed(Writer *wr, const char *why)
{
	if (!wr->drain_failing && why != nullptr) {
		fflush(stdout);
		fprintf(stderr, "%s\n", why);
	}
	wr->drain_failing = true;
	wr->next_drain_ms = nowMs() + wr->drain_retry_s * 1000LL;
	wr->drain_retry_s *= 2;
	if (wr->drain_retry_s > DRAIN_RETRY_MAX_S)
		wr->drain_retry_s = DRAIN_RETRY_MAX_S;
}

void
drainStep(Writer *wr)
{
	long long now = nowMs();

	wr->next_drain_ms = now + SPOOL_LOOK_MS;
	if (!spoolHasContent(wr->spool))
		return;
	if (openWriterConnection(&wr->w) == -1) {
		drainFailed(wr, wr->w.error);
		return;
	}
	switch (redeliverSpool(wr->w.conn, wr->spool)) {
	case DRAIN_EMPTY:
		wr->drain_failing = false;
		wr->drain_retry_s = DRAIN_RETRY_FIRST_S;
		if (now - wr->last_sweep_ms >= SWEEP_INTERVAL_MS) {
			sweepMarkers(&wr->w);
			wr->last_sweep_ms = now;
		}
		break;
	case DRAIN_MORE:
		wr->next_drain_ms = now;
		break;
	case DRAIN_BUSY:
		break;
	case DRAIN_FAILED:
		/* the error was printed; a transaction may have been left
		 * open on a connection that broke */
		closeWriterConnection(&wr->w);
		drainFailed(wr, nullptr);
		break;
	}
}

/* How long ppoll may wait: -1 for ever. */
int
waitMs(const Writer *wr)
{
	if (!wr->queue.empty())
		return 0;
	if (wr->spool == nullptr)
		return -1;
	long long left = wr->next_drain_ms - nowMs();
	return left < 0 ? 0 : (int)left;
}

void
waitForWork(Writer *wr, bool accepting, const sigset_t *mask)
{
	std::vector<struct pollfd> pfds;
	int ms = waitMs(wr);
	struct timespec ts = { ms / 1000, (long)(ms % 1000) * 1000000 };

	pfds.push_back(pollfd{ accepting ? wr->fd_listen : -1, POLLIN, 0 });
	for (const Client &c : wr->clients)
		pfds.push_back(pollfd{ c.fd, POLLIN, 0 });
	fflush(stdout);
	int n = ppoll(pfds.data(), pfds.size(), ms < 0 ? nullptr : &ts, mask);
	if (n == -1 && errno != EINTR)
		perror("database writer: ppoll");
	if (n <= 0)
		return;
	/* the clients first: pfds holds those from before the accepts */
	readRequests(wr, pfds);
	if (pfds[0].revents != 0)
		acceptClients(wr);
}

} // namespace

void
runDatabaseWriter(const DatabaseSettings *db, int batch, const char *spool,
    int fd_listen, volatile sig_atomic_t *stop)
{
	Writer wr{};
	sigset_t mask;

	wr.w.db = db;
	wr.w.conn = nullptr;
	wr.batch = batch;
	wr.spool = spool;
	wr.fd_listen = fd_listen;
	/* a spool left by workers that found no writer is looked at first */
	wr.next_drain_ms = nowMs();
	wr.drain_retry_s = DRAIN_RETRY_FIRST_S;
	wr.last_sweep_ms = nowMs() - SWEEP_INTERVAL_MS;

	/* SIGTERM ends the writer, once its batch is answered; it is taken
	 * only while the writer waits. SIGINT is the listener's: a Ctrl-C
	 * on a terminal reaches every process of the group. */
	sigprocmask(SIG_BLOCK, nullptr, &mask);
	sigdelset(&mask, SIGTERM);

	printWholeLine(stdout, "database writer %d: started, batches of up to "
	    "%d readings", (int)getpid(), batch);
	while (!*stop || !wr.queue.empty()) {
		waitForWork(&wr, !*stop, &mask);
		if (!wr.queue.empty())
			dropWithdrawn(&wr);
		if (!wr.queue.empty())
			sendBatch(&wr);
		else if (wr.spool != nullptr && nowMs() >= wr.next_drain_ms &&
		    !*stop)
			drainStep(&wr);
	}
	/* readings not handed in yet are spooled by their workers */
	for (const Client &c : wr.clients)
		close(c.fd);
	closeWriterConnection(&wr.w);
	printWholeLine(stdout, "database writer %d: stopped; %lld readings in "
	    "%lld batches, at most %d in one", (int)getpid(), wr.readings,
	    wr.batches, wr.largest);
	fflush(stdout);
	_exit(0);
}
