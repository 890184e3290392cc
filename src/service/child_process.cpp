#include "service/child_process.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "exit_status.h"
#include "monotonic_clock.h"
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
	close(fd_client);
	endWorker(EXIT_WORKER_DONE);
}
