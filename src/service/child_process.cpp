#include "service/child_process.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "exit_status.h"
#include "monotonic_clock.h"
#include "message/console_lines.h"
#include "message/message_format.h"
#include "metrics/metrics_store.h"
#include "service/handle_message.h"

static int
setReceiveTimeout(int fd, long ms)
{
	struct timeval tv;

	tv.tv_sec = ms / 1000;
	tv.tv_usec = (ms % 1000) * 1000;
	if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == -1) {
		perror("setsockopt");
		return -1;
	}
	return 0;
}

/*
 * A message may arrive in several segments: keep receiving until a whole
 * message's worth is here, the buffer is full, the peer closes or the time
 * is up. Returns the byte count, or -1 when the receive failed or nothing
 * at all arrived in time; the failure is reported here.
 */
static int
receiveMessage(int fd_client, unsigned char *buf, int cap, long timeout_ms)
{
	long long start = monotonicMs();
	int total = 0;

	/* 0 would mean no time-out at all: a peer out of time gets one look */
	if (timeout_ms < 1)
		timeout_ms = 1;
	if (setReceiveTimeout(fd_client, timeout_ms) == -1)
		return -1;
	for (;;) {
		ssize_t n = recv(fd_client, buf + total, (size_t)(cap - total), 0);
		if (n == 0)
			return total;
		if (n > 0) {
			total += (int)n;
			if (total >= MESSAGE_MIN_LENGTH || total == cap)
				return total;
			long left = timeout_ms - (long)(monotonicMs() - start);
			if (left <= 0)
				return total;
			if (setReceiveTimeout(fd_client, left) == -1)
				return -1;
			continue;
		}
		if (errno == EINTR)
			continue;
		if (errno == EAGAIN || errno == EWOULDBLOCK) {
			if (total > 0)
				return total;
			errno = ETIMEDOUT;
		}
		perror("recv");
		return -1;
	}
}

/*
 * What a peer may still send after the first MESSAGE_MAX_LENGTH bytes, and
 * for how long, before the worker stops reading it.
 */
constexpr long long DISCARD_MAX_BYTES = 1024 * 1024;
constexpr long DISCARD_MAX_MS = 10 * 1000;

/*
 * A close with bytes left unread resets the connection, and a reset tells
 * the peer that its reading was not stored, although it was: so what the
 * peer sends after the message is read and dropped until it closes its
 * side, within the bounds above; the peer sees the close at once.
 * full: the receive filled the buffer, so more may be on its way.
 * Returns the count of bytes dropped; at DISCARD_MAX_BYTES the rest stays
 * unread.
 */
static long long
discardRest(int fd_client, bool full)
{
	unsigned char scratch[16384];
	long long dropped = 0, start = monotonicMs();
	char c;

	if (!full && recv(fd_client, &c, 1, MSG_PEEK | MSG_DONTWAIT) != 1)
		return 0;
	/* the orderly close goes out now: a peer that waits for it before
	 * it ends its side is not kept waiting for the bounds below */
	(void)shutdown(fd_client, SHUT_WR);
	while (dropped < DISCARD_MAX_BYTES) {
		long left = DISCARD_MAX_MS - (long)(monotonicMs() - start);
		if (left <= 0 || setReceiveTimeout(fd_client, left) == -1)
			break;
		ssize_t n = recv(fd_client, scratch, sizeof scratch, 0);
		if (n > 0)
			dropped += n;
		else if (n == 0 || errno != EINTR)
			break;	/* closed, out of time or failed: nothing more */
	}
	return dropped;
}

/* Output is flushed here, once; exit handlers of the libraries have
 * nothing to do in a worker. */
[[noreturn]] static void
endWorker(int status)
{
	fflush(stdout);
	_exit(status);
}

void
doChildProcess(const Settings *s, int fd_client, long timeout_ms)
{
	unsigned char recvbuf[MESSAGE_MAX_LENGTH + 1];
	int numbytes;

	numbytes = receiveMessage(fd_client, recvbuf, MESSAGE_MAX_LENGTH,
	    timeout_ms);
	if (numbytes == -1) {
		countMetric(MESSAGES_NO_DATA);
		endWorker(EXIT_RECEIVE);
	}
	printf("client: received bytes %d \n", numbytes);
	handleMessage(s, recvbuf, numbytes);
	long long dropped = discardRest(fd_client, numbytes == MESSAGE_MAX_LENGTH);
	if (dropped >= DISCARD_MAX_BYTES) {
		fflush(stdout);
		fprintf(stderr, "client: more than %lld bytes after the first %d, "
		    "connection reset\n", DISCARD_MAX_BYTES, MESSAGE_MAX_LENGTH);
	} else if (dropped > 0) {
		printf("client: %lld bytes after the first %d discarded\n",
		    dropped, MESSAGE_MAX_LENGTH);
	}
	close(fd_client);
	endWorker(EXIT_WORKER_DONE);
}
