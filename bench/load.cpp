/*
 * Load generator: sends N valid inverter messages to 127.0.0.1:8989 with C
 * connections in flight. Each connection connects, sends one message and
 * waits until the server closes (a receive of 0 bytes), then closes too.
 * Prints one line: messages done, errors, seconds, messages per second and
 * the connect-to-close latency p50 and p99 in milliseconds. With -x each
 * connection begins with a PROXY version 2 header, as a balancer's does,
 * naming a sender address of its own per slot (10.0.x.y).
 *
 * One thread and epoll, so that the generator takes as little of the
 * machine's CPU from the server as it can.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "message/build.h"
#include "support/messages.h"
#include "support/proxy_headers.h"
#include "message/message_format.h"

/* Bounds on what one run may ask for. */
constexpr long MAX_MESSAGES = 1000000;
constexpr int MAX_CONNECTIONS = 1024;
constexpr int MAX_SECONDS = 600;

enum SlotState { SLOT_FREE, SLOT_CONNECTING, SLOT_WAIT_CLOSE };

struct Slot {
	int fd = -1;
	SlotState state = SLOT_FREE;
	int sent = 0;
	double start = 0;
	std::vector<unsigned char> block;	/* what each connection sends */
};

struct Load {
	long messages = 5000;
	int connections = 32;
	int seconds = 60;
	int port = 8989;
	char address[INET_ADDRSTRLEN] = "127.0.0.1";
	bool proxy_header = false;
};

struct Tally {
	long started = 0;
	long done = 0;
	long errors = 0;
	std::vector<double> latency_ms;
};

static double
nowSeconds(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void
usage(void)
{
	fprintf(stderr, "usage: vodu_load [-n MESSAGES] [-c CONNECTIONS] "
	    "[-t SECONDS] [-p PORT] [-a 127.x.y.z] [-x]\n");
	exit(2);
}

static long
numberArg(const char *text, long min, long max)
{
	char *end;
	long v = strtol(text, &end, 10);

	if (*text == '\0' || *end != '\0' || v < min || v > max) {
		fprintf(stderr, "vodu_load: %s is not a number from %ld to %ld\n",
		    text, min, max);
		exit(2);
	}
	return v;
}

static void
parseLoad(int argc, char *argv[], Load *l)
{
	int opt;

	while ((opt = getopt(argc, argv, "n:c:t:p:a:x")) != -1) {
		switch (opt) {
		case 'n': l->messages = numberArg(optarg, 1, MAX_MESSAGES); break;
		case 'c': l->connections = (int)numberArg(optarg, 1, MAX_CONNECTIONS); break;
		case 't': l->seconds = (int)numberArg(optarg, 1, MAX_SECONDS); break;
		case 'p': l->port = (int)numberArg(optarg, 1, 65535); break;
		case 'a':
			snprintf(l->address, sizeof l->address, "%s", optarg);
			break;
		case 'x': l->proxy_header = true; break;
		default: usage();
		}
	}
	if (optind != argc)
		usage();

	/* load goes to this machine's loopback only */
	struct in_addr a;
	if (inet_pton(AF_INET, l->address, &a) != 1 ||
	    (ntohl(a.s_addr) >> 24) != 127) {
		fprintf(stderr, "vodu_load: %s is not a loopback address\n",
		    l->address);
		exit(2);
	}
}

static void
closeSlot(int ep, Slot *s)
{
	epoll_ctl(ep, EPOLL_CTL_DEL, s->fd, nullptr);
	close(s->fd);
	s->fd = -1;
	s->state = SLOT_FREE;
}

static void
failSlot(int ep, Slot *s, Tally *t, const char *what, int err)
{
	/* the first few reasons tell what went wrong; the count tells how often */
	if (t->errors < 5)
		fprintf(stderr, "vodu_load: %s: %s\n", what, strerror(err));
	t->errors++;
	closeSlot(ep, s);
}

/* Opens the slot's next connection; the non-blocking connect finishes
 * when the socket becomes writable. */
static void
startSlot(int ep, Slot *s, const struct sockaddr_in *to, Tally *t)
{
	t->started++;
	s->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
	if (s->fd == -1) {
		perror("socket");
		t->errors++;
		return;
	}
	s->start = nowSeconds();
	s->sent = 0;
	s->state = SLOT_CONNECTING;

	struct epoll_event ev;
	ev.events = EPOLLOUT;
	ev.data.ptr = s;
	if (epoll_ctl(ep, EPOLL_CTL_ADD, s->fd, &ev) == -1) {
		perror("epoll_ctl");
		close(s->fd);
		s->fd = -1;
		s->state = SLOT_FREE;
		t->errors++;
		return;
	}
	if (connect(s->fd, (const struct sockaddr *)to, sizeof *to) == -1 &&
	    errno != EINPROGRESS)
		failSlot(ep, s, t, "connect", errno);
}

static void
sendRest(int ep, Slot *s, Tally *t)
{
	const unsigned char *msg = s->block.data();
	int len = (int)s->block.size();

	while (s->sent < len) {
		ssize_t n = send(s->fd, msg + s->sent, (size_t)(len - s->sent),
		    MSG_NOSIGNAL);
		if (n == -1) {
			if (errno == EAGAIN || errno == EWOULDBLOCK)
				return;
			failSlot(ep, s, t, "send", errno);
			return;
		}
		s->sent += (int)n;
	}
	struct epoll_event ev;
	ev.events = EPOLLIN | EPOLLRDHUP;
	ev.data.ptr = s;
	if (epoll_ctl(ep, EPOLL_CTL_MOD, s->fd, &ev) == -1)
		failSlot(ep, s, t, "epoll_ctl", errno);
	else
		s->state = SLOT_WAIT_CLOSE;
}

static void
onEvent(int ep, Slot *s, Tally *t)
{
	if (s->state == SLOT_CONNECTING) {
		int err = 0;
		socklen_t errlen = sizeof err;

		if (getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &errlen) == -1)
			err = errno;
		if (err != 0) {
			failSlot(ep, s, t, "connect", err);
			return;
		}
		sendRest(ep, s, t);
		return;
	}

	/* the server sends nothing: a receive must report the close */
	char buf[64];
	ssize_t n = recv(s->fd, buf, sizeof buf, 0);
	if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK))
		return;
	if (n == -1) {
		failSlot(ep, s, t, "recv", errno);
		return;
	}
	if (n > 0) {
		failSlot(ep, s, t, "recv", EPROTO);
		return;
	}
	t->latency_ms.push_back((nowSeconds() - s->start) * 1000.0);
	t->done++;
	closeSlot(ep, s);
}

static double
percentile(std::vector<double> *v, double p)
{
	if (v->empty())
		return 0;
	std::sort(v->begin(), v->end());
	size_t i = (size_t)(p * (double)(v->size() - 1) + 0.5);
	return (*v)[i];
}

int
main(int argc, char *argv[])
{
	Load l;
	Tally t;
	unsigned char msg[MESSAGE_MIN_LENGTH];
	InverterReading r = sampleReading();

	parseLoad(argc, argv, &l);

	int len = buildMessage(&r, msg, sizeof msg);

	struct sockaddr_in to;
	memset(&to, 0, sizeof to);
	to.sin_family = AF_INET;
	to.sin_port = htons((uint16_t)l.port);
	inet_pton(AF_INET, l.address, &to.sin_addr);

	int ep = epoll_create1(0);
	if (ep == -1) {
		perror("epoll_create1");
		return 1;
	}
	std::vector<Slot> slots((size_t)l.connections);
	for (size_t i = 0; i < slots.size(); i++) {
		Bytes m(msg, msg + len);
		if (l.proxy_header)
			m = proxyV2Tcp("10.0." + std::to_string(i >> 8) + "." +
			    std::to_string(i & 0xFF), (unsigned)(40000 + i),
			    l.address, (unsigned)l.port) + m;
		slots[i].block = m;
	}
	std::vector<struct epoll_event> events((size_t)l.connections);
	t.latency_ms.reserve((size_t)l.messages);

	double begin = nowSeconds();
	double deadline = begin + l.seconds;
	double end = begin;
	int in_flight = 0;

	for (;;) {
		in_flight = 0;
		for (Slot &s : slots) {
			if (s.state == SLOT_FREE && t.started < l.messages)
				startSlot(ep, &s, &to, &t);
			if (s.state != SLOT_FREE)
				in_flight++;
		}
		if (in_flight == 0)
			break;
		double left = deadline - nowSeconds();
		if (left <= 0)
			break;
		int n = epoll_wait(ep, events.data(), (int)events.size(),
		    (int)(left * 1000) + 1);
		if (n == -1 && errno != EINTR) {
			perror("epoll_wait");
			return 1;
		}
		for (int i = 0; i < n; i++)
			onEvent(ep, (Slot *)events[i].data.ptr, &t);
		end = nowSeconds();
	}

	/* what the time limit cut off counts as failed */
	long unfinished = l.messages - t.done - t.errors;
	if (unfinished > 0) {
		fprintf(stderr, "vodu_load: time limit of %d s reached with %ld "
		    "messages unfinished\n", l.seconds, unfinished);
		t.errors += unfinished;
	}
	for (Slot &s : slots)
		if (s.state != SLOT_FREE)
			closeSlot(ep, &s);
	close(ep);

	double seconds = end - begin;
	printf("messages %ld errors %ld seconds %.3f per_second %.1f "
	    "p50_ms %.3f p99_ms %.3f\n", t.done, t.errors, seconds,
	    seconds > 0 ? (double)t.done / seconds : 0.0,
	    percentile(&t.latency_ms, 0.50), percentile(&t.latency_ms, 0.99));
	return t.errors == 0 ? 0 : 1;
}
