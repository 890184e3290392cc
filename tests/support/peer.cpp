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
	struct sockaddr_in sin;
	int fd = socket(AF_INET, SOCK_STREAM, 0);

	if (fd == -1)
		return -1;
	memset(&sin, 0, sizeof sin);
	sin.sin_family = AF_INET;
	sin.sin_port = htons(8989);
	sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (connect(fd, (struct sockaddr *)&sin, sizeof sin) == -1) {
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
sendAndAwaitClose(const std::vector<unsigned char> &block)
{
	struct timeval tv = { 60, 0 };
	char c;
	int fd = connectService();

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
    int inFlight)
{
	std::atomic<size_t> next{ 0 };
	std::atomic<int> delivered{ 0 };
	std::vector<std::thread> senders;

	for (int t = 0; t < inFlight; t++) {
		senders.emplace_back([&] {
			for (size_t i; (i = next++) < blocks.size();) {
				if (sendAndAwaitClose(blocks[i]))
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
