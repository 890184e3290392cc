/*
 * Acts as the service's clients over TCP. connectServiceFrom turns numeric addresses into socket
 * addresses, binds a source when one is given, and connects to port 8989. sendAndAwaitClose builds
 * on it to send one block and wait for the peer to close. sendConcurrently and sendPaced drive
 * many such exchanges, in parallel threads or one at a time, and count the successes.
 */
#include "support/peer.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

int
connectService(void)
{
	return connectServiceFrom("");
}

/* The numeric address text and port as a socket address of family. */
static bool
numericAddress(const std::string &text, int family, const char *port,
    struct sockaddr_storage *sa, socklen_t *len)
{
	struct addrinfo hints{}, *ai;

	hints.ai_family = family;
	hints.ai_socktype = SOCK_STREAM;
	// Only literal addresses and ports are accepted, so no name lookup takes place.
	hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
	if (getaddrinfo(text.c_str(), port, &hints, &ai) != 0)
		return false;
	memcpy(sa, ai->ai_addr, ai->ai_addrlen);
	*len = ai->ai_addrlen;
	freeaddrinfo(ai);
	return true;
}

int
connectServiceFrom(const std::string &source, const std::string &target)
{
	struct sockaddr_storage from{}, to{};
	socklen_t fromLen = 0, toLen = 0;
	// A colon in either address selects IPv6 for both, since the bound source and the target must
	// share one family; without a target, the loopback address of that family is used.
	bool v6 = source.find(':') != std::string::npos ||
	    target.find(':') != std::string::npos;
	int family = v6 ? AF_INET6 : AF_INET;
	std::string host = !target.empty() ? target : v6 ? "::1" : "127.0.0.1";

	// Port 0 for the source lets the kernel choose the local port.
	if ((!source.empty() &&
	    !numericAddress(source, family, "0", &from, &fromLen)) ||
	    !numericAddress(host, family, "8989", &to, &toLen))
		return -1;
	int fd = socket(family, SOCK_STREAM, 0);
	if (fd == -1)
		return -1;
	if ((!source.empty() &&
	    bind(fd, (struct sockaddr *)&from, fromLen) == -1) ||
	    connect(fd, (struct sockaddr *)&to, toLen) == -1) {
		close(fd);
		return -1;
	}
	return fd;
}

bool
sendBlock(const std::vector<unsigned char> &bytes)
{
	int fd = connectService();

	if (fd == -1)
		return false;
	bool ok = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
	    (ssize_t)bytes.size();
	close(fd);
	return ok;
}

bool
sendAndAwaitClose(const std::vector<unsigned char> &block,
    const std::string &source)
{
	struct timeval tv = { 60, 0 };
	char c;
	int fd = connectServiceFrom(source);

	if (fd == -1)
		return false;
	// Success needs the whole block sent in one call, and then recv returning 0, an orderly close
	// by the peer. A timeout after 60 s, an error or any byte received counts as failure.
	bool ok = setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0 &&
	    send(fd, block.data(), block.size(), MSG_NOSIGNAL) ==
	    (ssize_t)block.size() &&
	    recv(fd, &c, 1, 0) == 0;
	close(fd);
	return ok;
}

int
sendConcurrently(const std::vector<std::vector<unsigned char>> &blocks,
    int inFlight, const std::string &source)
{
	std::atomic<size_t> next{ 0 };
	std::atomic<int> delivered{ 0 };
	std::vector<std::thread> senders;

	for (int t = 0; t < inFlight; t++) {
		senders.emplace_back([&] {
			// Each thread takes the next unsent index from the shared atomic counter, so every
			// block is sent exactly once across the inFlight threads.
			for (size_t i; (i = next++) < blocks.size();) {
				if (sendAndAwaitClose(blocks[i], source))
					delivered++;
			}
		});
	}
	for (auto &s : senders)
		s.join();
	return delivered;
}

int
sendPaced(const std::vector<std::vector<unsigned char>> &blocks, int gapMs)
{
	int delivered = 0;

	for (const auto &b : blocks) {
		delivered += sendAndAwaitClose(b);
		std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
	}
	return delivered;
}
