#include "support/peer.h"

#include <arpa/inet.h>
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

int
connectServiceFrom(const std::string &source, const std::string &target)
{
	struct sockaddr_storage from{}, to{};
	socklen_t len;
	bool v6 = source.find(':') != std::string::npos ||
	    target.find(':') != std::string::npos;
	std::string host = !target.empty() ? target : v6 ? "::1" : "127.0.0.1";

	if (v6) {
		struct sockaddr_in6 *a = (struct sockaddr_in6 *)&from;
		struct sockaddr_in6 *b = (struct sockaddr_in6 *)&to;
		a->sin6_family = b->sin6_family = AF_INET6;
		b->sin6_port = htons(8989);
		if ((!source.empty() &&
		    inet_pton(AF_INET6, source.c_str(), &a->sin6_addr) != 1) ||
		    inet_pton(AF_INET6, host.c_str(), &b->sin6_addr) != 1)
			return -1;
		len = sizeof *a;
	} else {
		struct sockaddr_in *a = (struct sockaddr_in *)&from;
		struct sockaddr_in *b = (struct sockaddr_in *)&to;
		a->sin_family = b->sin_family = AF_INET;
		b->sin_port = htons(8989);
		if ((!source.empty() &&
		    inet_pton(AF_INET, source.c_str(), &a->sin_addr) != 1) ||
		    inet_pton(AF_INET, host.c_str(), &b->sin_addr) != 1)
			return -1;
		len = sizeof *a;
	}
	int fd = socket(to.ss_family, SOCK_STREAM, 0);
	if (fd == -1)
		return -1;
	if ((!source.empty() && bind(fd, (struct sockaddr *)&from, len) == -1) ||
	    connect(fd, (struct sockaddr *)&to, len) == -1) {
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
