#include "outputs/writer_handoff.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "message/console_lines.h"
#include "metrics/metrics_store.h"
#include "outputs/database_spool.h"
#include "outputs/spool_line.h"

static WriterAddress writer_address;

void
setWriterAddress(const WriterAddress *a)
{
	writer_address = *a;
}

/* The connect to the writer's socket, and the send, wait no longer than
 * this when the writer's queue of connections is full. */
constexpr int CONNECT_TIMEOUT_S = 10;

static int
connectWriter(char *why, size_t cap)
{
	struct timeval tv = { CONNECT_TIMEOUT_S, 0 };

	if (writer_address.len == 0) {
		snprintf(why, cap, "none running");
		return -1;
	}
	int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
	if (fd == -1) {
		snprintf(why, cap, "socket: %s", strerror(errno));
		return -1;
	}
	if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == -1 ||
	    connect(fd, (struct sockaddr *)&writer_address.addr,
	    writer_address.len) == -1) {
		snprintf(why, cap, "connect: %s", strerror(errno));
		close(fd);
		return -1;
	}
	if (!peerIsSameUser(fd)) {
		snprintf(why, cap, "its socket belongs to another user");
		close(fd);
		return -1;
	}
	return fd;
}

/*
 * Waits for the answer. Returns 1 with it, 0 when the writer ended
 * without one (why says so), -1 when none came in time. After the time
 * is up, the worker withdraws its reading (a writer that has not sent it
 * yet leaves it to the copy the worker spools) and shuts the socket: an
 * answer that came in before is still read, and any later one fails on
 * the writer's side, so the writer knows which workers heard "stored".
 */
static int
awaitAnswer(int fd, WriterAnswer *a, char *why, size_t cap)
{
	struct pollfd pfd = { fd, POLLIN, 0 };
	int left = WRITER_ANSWER_TIMEOUT_S * 1000;
	struct timespec start, now;
	int flags = 0;

	clock_gettime(CLOCK_MONOTONIC, &start);
	for (;;) {
		int n = poll(&pfd, 1, left);
		if (n == -1 && errno != EINTR) {
			snprintf(why, cap, "poll: %s", strerror(errno));
			return 0;
		}
		clock_gettime(CLOCK_MONOTONIC, &now);
		left = WRITER_ANSWER_TIMEOUT_S * 1000 -
		    (int)((now.tv_sec - start.tv_sec) * 1000 +
		    (now.tv_nsec - start.tv_nsec) / 1000000);
		if (n > 0)
			break;
		if (left <= 0) {
			(void)send(fd, &WRITER_WITHDRAWN, sizeof WRITER_WITHDRAWN,
			    MSG_NOSIGNAL | MSG_DONTWAIT);
			shutdown(fd, SHUT_RDWR);
			flags = MSG_DONTWAIT;
			break;
		}
	}
	ssize_t got;
	do
		got = recv(fd, a, sizeof *a, flags);
	while (got == -1 && errno == EINTR);
	if (got == (ssize_t)sizeof *a && a->magic == WRITER_MAGIC) {
		a->why[sizeof a->why - 1] = '\0';
		return 1;
	}
	if (flags != 0 && (got == 0 || (got == -1 && errno == EAGAIN)))
		return -1;
	if (got == -1)
		snprintf(why, cap, "recv: %s", strerror(errno));
	else if (got == 0)
		snprintf(why, cap, "it ended before its answer");
	else
		snprintf(why, cap, "its answer of %zd bytes is not one", got);
	return 0;
}

int
handOverReading(const InverterReading *r, time_t arrival, const char *spool)
{
	WriterRequest q;
	WriterAnswer a;
	char why[ERROR_TEXT_SIZE], id[SPOOL_ID_SIZE];
	int fd, got = 0;

	memset(&q, 0, sizeof q);
	q.magic = WRITER_MAGIC;
	q.arrival = arrival;
	q.key = newReadingKey();
	q.reading = *r;

	fd = connectWriter(why, sizeof why);
	if (fd != -1) {
		ssize_t sent = send(fd, &q, sizeof q, MSG_NOSIGNAL);
		if (sent == (ssize_t)sizeof q)
			got = awaitAnswer(fd, &a, why, sizeof why);
		else
			snprintf(why, sizeof why, "send: %s",
			    sent == -1 ? strerror(errno) : "cut short");
		close(fd);
	}
	escapeForSpoolLine(id, sizeof id, r->p_id);
	/* counted by the worker, once per reading, as the per-message
	 * path counts it */
	if (got == 1) {
		switch (a.outcome) {
		case WRITER_STORED:
			countMetric(DATABASE_STORED);
			return 0;
		case WRITER_SPOOLED:
			countMetric(DATABASE_SPOOLED);
			printWholeLine(stdout, "Reading %s spooled to %s", id,
			    spool);
			return -1;
		case WRITER_LOST:
			countMetric(DATABASE_LOST);
			fprintf(stderr, "Reading %s lost: cannot spool it to "
			    "%s: %s\n", id, spool, a.why);
			return -1;
		default:
			/* the writer printed the database's error */
			countMetric(DATABASE_FAILED);
			return -1;
		}
	}
	fflush(stdout);
	if (got == -1)
		fprintf(stderr, "Reading %s: no answer from the database "
		    "writer within %d s\n", id, WRITER_ANSWER_TIMEOUT_S);
	else
		fprintf(stderr, "Reading %s: no database writer: %s\n", id, why);
	spoolAndReport(spool, r, arrival, q.key);
	return -1;
}
