#include "sender/send_message.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

static void
addressText(const struct addrinfo *ai, char *buf, size_t cap)
{
	if (getnameinfo(ai->ai_addr, ai->ai_addrlen, buf, (socklen_t)cap,
	    nullptr, 0, NI_NUMERICHOST) != 0)
		snprintf(buf, cap, "?");
}

static int
connectTo(const char *host, int port, char *peer, size_t peercap)
{
	struct addrinfo hints, *res;
	char service[8];
	int fd = -1, rv, saved = 0;

	memset(&hints, 0, sizeof hints);
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	snprintf(service, sizeof service, "%d", port);
	if ((rv = getaddrinfo(host, service, &hints, &res)) != 0) {
		fprintf(stderr, "getaddrinfo: %s\n", gai_strerror(rv));
		return -1;
	}
	for (struct addrinfo *ai = res; ai != nullptr; ai = ai->ai_next) {
		fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
		if (fd == -1) {
			saved = errno;
			continue;
		}
		if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
			addressText(ai, peer, peercap);
			break;
		}
		saved = errno;
		close(fd);
		fd = -1;
	}
	freeaddrinfo(res);
	if (fd == -1) {
		errno = saved;
		perror("connect");
	}
	return fd;
}

/*
 * The service sends nothing back: the end of the stream means it is done
 * with the connection. A reset means it was not taken (the service could
 * not start a worker for it, or did not read every byte).
 */
static SendResult
waitForClose(int fd)
{
	char c;

	for (;;) {
		struct pollfd pfd = { fd, POLLIN, 0 };
		int n = poll(&pfd, 1, SEND_CLOSE_WAIT_MS);
		if (n == -1 && errno == EINTR)
			continue;
		if (n <= 0)
			return SEND_NOT_CLOSED;
		ssize_t got = recv(fd, &c, 1, 0);
		if (got == 0)
			return SEND_CLOSED;
		if (got == -1 && errno == ECONNRESET)
			return SEND_RESET;
		if (got == -1) {
			perror("recv");
			return SEND_FAILED;
		}
	}
}

SendResult
sendMessage(const char *host, int port, const unsigned char *bytes,
    int length, char *peer, size_t peercap)
{
	int fd = connectTo(host, port, peer, peercap);

	if (fd == -1)
		return SEND_FAILED;
	for (int sent = 0; sent < length;) {
		ssize_t n = send(fd, bytes + sent, (size_t)(length - sent),
		    MSG_NOSIGNAL);
		if (n == -1 && errno == EINTR)
			continue;
		/* the reset can come before the last byte is out */
		if (n == -1 && (errno == ECONNRESET || errno == EPIPE)) {
			close(fd);
			return SEND_RESET;
		}
		if (n == -1) {
			perror("send");
			close(fd);
			return SEND_FAILED;
		}
		sent += (int)n;
	}
	/* tells the service that nothing more is coming */
	if (shutdown(fd, SHUT_WR) == -1) {
		/* a reset that came after the last byte leaves nothing to end */
		if (errno == ENOTCONN || errno == ECONNRESET) {
			close(fd);
			return SEND_RESET;
		}
		perror("shutdown");
	}
	SendResult rv = waitForClose(fd);
	close(fd);
	return rv;
}
