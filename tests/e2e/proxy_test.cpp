/*
 * The service behind a balancer that sends PROXY headers: the test peers
 * on 127.0.0.1 and ::1 are the listed balancers, 127.0.0.2 a direct peer.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/load.h"
#include "support/messages.h"
#include "support/peer.h"
#include "support/proxy_headers.h"
#include "support/service_fixture.h"
#include "support/wait_until.h"

namespace {

using Clock = std::chrono::steady_clock;

/* Sends bytes on fd in one piece, or one byte per segment. */
bool
sendBytes(int fd, const Bytes &bytes, bool byte_by_byte)
{
	if (!byte_by_byte)
		return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
		    (ssize_t)bytes.size();
	int one = 1;
	setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
	for (unsigned char b : bytes) {
		if (send(fd, &b, 1, MSG_NOSIGNAL) != 1)
			return false;
		/* a pause, so that each byte leaves as a segment of its own */
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

/* Waits (at most 30 s) until the service closes fd, which a worker does
 * once its outputs have run; true when it did, by a close or a reset. */
bool
awaitClose(int fd)
{
	struct timeval tv = { 30, 0 };
	unsigned char buf[64];

	setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
	ssize_t n = recv(fd, buf, sizeof buf, 0);
	return n == 0 || (n == -1 && errno == ECONNRESET);
}

class Proxy : public ServiceFixture {
protected:
	int idle_descriptors = 0;	/* the listener's own, no connection */

	void start(std::vector<std::string> args = {})
	{
		args.push_back("--csv-file=" + csv);
		args.push_back("--proxy-from=127.0.0.1,::1");
		sp = startService(args);
		idle_descriptors = openDescriptors(sp.pid);
	}

	/* Connects from source and sends the header (as asked) and then the
	 * message in one piece; the socket, kept open, or -1. */
	int sendThrough(const std::string &source, const Bytes &header,
	    bool byte_by_byte, const Bytes &message)
	{
		int fd = connectServiceFrom(source);
		if (fd == -1)
			return -1;
		peers.push_back(fd);
		if (!sendBytes(fd, header, byte_by_byte) ||
		    (!message.empty() && !sendBytes(fd, message, false)))
			return -1;
		return fd;
	}

	/* Whether the listener holds no connection any more. */
	bool listenerHoldsNone()
	{
		return waitUntil([&] {
			return openDescriptors(sp.pid) == idle_descriptors;
		}, 10000);
	}
};

struct Sent {
	const char *name;
	const char *balancer;
	Bytes header;
	const char *shown;	/* the address on the console */
};

/*
 * Each header, whole and byte by byte, then a message: the console names
 * the address from the header (the balancer's for LOCAL and UNKNOWN) and
 * the reading is stored intact.
 */
TEST_F(Proxy, HeadersOfBothVersionsNameTheSender)
{
	const Sent cases[] = {
		{ "v1 TCP4", "127.0.0.1",
		    proxyV1("TCP4", "192.0.2.7", "10.0.0.9", 51000, 8989), "192.0.2.7" },
		{ "v1 TCP6", "::1",
		    proxyV1("TCP6", "2001:db8::7", "2001:db8::9", 51001, 8989), "2001:db8::7" },
		{ "v1 UNKNOWN", "127.0.0.1", proxyV1("UNKNOWN", "x", "y", 1, 2), "127.0.0.1" },
		{ "v2 IPv4", "127.0.0.1",
		    proxyV2Tcp("198.51.100.20", 40000, "10.0.0.9", 8989), "198.51.100.20" },
		{ "v2 IPv6 TLVs", "::1", proxyV2Tcp("2001:db8::20", 40001, "2001:db8::9",
		    8989, proxyTlv(0x01, "h2") + proxyTlv(0x05, "unique-id") +
		    proxyTlv(0x20, std::string(5, '\0'))), "2001:db8::20" },
		{ "v2 mapped IPv4", "::1", proxyV2Tcp("::ffff:203.0.113.9", 40002,
		    "::ffff:10.0.0.9", 8989), "203.0.113.9" },
		{ "v2 LOCAL TLVs", "127.0.0.1",
		    proxyV2Local(proxyTlv(0x04, "no-op")), "127.0.0.1" },
	};
	start();
	std::vector<InverterReading> readings = distinctReadings(2 * 7, "PX-");
	size_t n = 0;
	for (bool byte_by_byte : { false, true }) {
		for (const Sent &c : cases) {
			SCOPED_TRACE(std::string(c.name) +
			    (byte_by_byte ? " byte by byte" : " whole"));
			int fd = sendThrough(c.balancer, c.header, byte_by_byte,
			    messageFor(readings[n++]));
			ASSERT_NE(fd, -1);
			EXPECT_TRUE(awaitClose(fd));
			EXPECT_TRUE(waitForText(sp.out, std::string("server: get "
			    "connection from ") + c.shown + "\n", 5000,
			    byte_by_byte ? 2 : 1));
		}
	}
	EXPECT_TRUE(waitForNoChildren(sp.pid, 10000));
	EXPECT_EQ(checkCsvLines(readFile(csv), readings), "");
	EXPECT_EQ(countText(out(), "client: received bytes 143 \n"), n);
	EXPECT_EQ(countText(out(), "server: get connection from 127.0.0.1\n"), 4u);
	EXPECT_EQ(countText(out(), "server: get connection from ::1\n"), 0u);
	EXPECT_EQ(err(), "");
}

/* An unlisted peer is direct, as without the option: what it sends is
 * its message, a PROXY header included, and it cannot name a sender. */
TEST_F(Proxy, UnlistedPeerIsDirect)
{
	start();
	InverterReading r = sampleReading();
	EXPECT_TRUE(sendAndAwaitClose(messageFor(r), "127.0.0.2"));
	EXPECT_TRUE(waitForText(csv, ",903\n", 5000));

	int fd = sendThrough("127.0.0.2",
	    proxyV1("TCP4", "192.0.2.7", "10.0.0.9", 1, 8989), false,
	    messageFor(r));
	ASSERT_NE(fd, -1);
	EXPECT_TRUE(awaitClose(fd));
	EXPECT_TRUE(waitForText(sp.out, "Header does not match hex: 68 81 41 B0\n",
	    5000));
	std::string o = out();
	EXPECT_EQ(countText(o, "server: get connection from 127.0.0.2\n"), 2u);
	EXPECT_EQ(o.find("192.0.2.7"), std::string::npos);
	EXPECT_EQ(countText(readFile(csv), "\n"), 1u);
}

struct Refusal {
	const char *name;
	Bytes sent;
	const char *why;
};

/*
 * Every header that is not taken closes the connection with one line
 * naming the balancer and the reason; no worker runs, nothing is stored.
 * A LOCAL check that closes at once is no refusal: it leaves no line.
 */
TEST_F(Proxy, RefusedHeadersCloseWithTheirLine)
{
	Bytes v4 = proxyV2Tcp("192.0.2.1", 1, "192.0.2.2", 8989);
	Bytes version = v4, command = v4, family = v4;
	version[12] = 0x31;
	command[12] = 0x2F;
	family[13] = 0x31;
	const Bytes message = messageFor(sampleReading());
	Bytes v1 = proxyV1("TCP4", "192.0.2.7", "10.0.0.9", 1, 8989);
	const Refusal cases[] = {
		{ "message first", message, "no PROXY header" },
		{ "v1 malformed", proxyV1("TCP4", "192.0.2.7", "::1", 1, 8989) + message,
		    "PROXY header version 1 malformed" },
		{ "plain text", Bytes(120, 'A') + message, "no PROXY header" },
		{ "v1 no line end", proxyV1("TCP6", std::string(50, '1'),
		    std::string(50, '2'), 65535, 65535) + message,
		    "PROXY header version 1 longer than 107 bytes" },
		{ "v2 version 3", version + message, "PROXY header of an unknown version" },
		{ "v2 command F", command + message, "PROXY header with an unknown command" },
		{ "v2 family UNIX", family + message,
		    "PROXY header with an unknown address family" },
		{ "v2 over 1024", proxyV2Tcp("192.0.2.1", 1, "192.0.2.2", 8989,
		    proxyTlv(0xEE, std::string(1000, 'x'))) + message,
		    "PROXY header longer than 1024 bytes" },
		{ "v1 cut short", Bytes(v1.begin(), v1.end() - 1),
		    "PROXY header cut short by the close" },
		{ "v2 cut short", Bytes(v4.begin(), v4.end() - 3),
		    "PROXY header cut short by the close" },
		{ "nothing", {}, "closed without a PROXY header" },
	};
	start();
	for (bool byte_by_byte : { false, true }) {
		for (const Refusal &c : cases) {
			SCOPED_TRACE(std::string(c.name) +
			    (byte_by_byte ? " byte by byte" : " whole"));
			int fd = connectServiceFrom("127.0.0.1");
			ASSERT_NE(fd, -1);
			peers.push_back(fd);
			/* the service may close before all of it is sent */
			sendBytes(fd, c.sent, byte_by_byte);
			shutdown(fd, SHUT_WR);
			EXPECT_TRUE(awaitClose(fd));
			EXPECT_TRUE(waitForText(sp.err, std::string("server: "
			    "connection from 127.0.0.1 closed, ") + c.why + "\n",
			    5000, byte_by_byte ? 2 : 1)) << err();
		}
	}
	for (int i = 0; i < 10; i++) {
		int fd = sendThrough("::1", proxyV2Local(), false, {});
		ASSERT_NE(fd, -1);
		shutdown(fd, SHUT_WR);
		EXPECT_TRUE(awaitClose(fd));
	}
	EXPECT_TRUE(listenerHoldsNone());
	std::string o = out(), e = err();
	EXPECT_EQ(o.find("Socket accepted"), std::string::npos) << o;
	EXPECT_TRUE(childrenOf(sp.pid).empty());
	EXPECT_EQ(readFile(csv), "");
	EXPECT_EQ(countText(e, "\n"), 2 * std::size(cases)) << e;
}

/*
 * A balancer that sends nothing, or half a header, is closed at the
 * header's time-out with its line; one that sent a LOCAL header is the
 * balancer's own connection and gets a worker then, like a direct peer.
 */
TEST_F(Proxy, LateHeadersAreClosedAtTheirTimeOut)
{
	start();
	auto begin = Clock::now();
	int silent = sendThrough("127.0.0.1", {}, false, {});
	Bytes v2 = proxyV2Tcp("192.0.2.1", 1, "192.0.2.2", 8989);
	int half = sendThrough("::1", Bytes(v2.begin(), v2.begin() + 20), false, {});
	int local = sendThrough("127.0.0.1", proxyV2Local(), false, {});
	ASSERT_NE(silent, -1);
	ASSERT_NE(half, -1);
	ASSERT_NE(local, -1);

	EXPECT_TRUE(awaitClose(silent));
	EXPECT_TRUE(awaitClose(half));
	auto waited = Clock::now() - begin;
	EXPECT_GE(waited, std::chrono::milliseconds(4900));
	/* one time-out, not two; the margin is for a loaded machine */
	EXPECT_LT(waited, std::chrono::seconds(10));
	std::string e = err();
	EXPECT_EQ(countText(e, "server: connection from 127.0.0.1 closed, "
	    "no PROXY header within 5 seconds\n"), 1u) << e;
	EXPECT_EQ(countText(e, "server: connection from ::1 closed, "
	    "PROXY header incomplete after 5 seconds\n"), 1u) << e;

	ASSERT_TRUE(waitForText(sp.out, "server: get connection from 127.0.0.1\n",
	    5000));
	ASSERT_TRUE(sendBytes(local, messageFor(sampleReading()), false));
	EXPECT_TRUE(awaitClose(local));
	EXPECT_TRUE(waitForText(csv, ",903\n", 5000));
}

/*
 * The per-source cap counts senders, not the balancer: idle connections
 * of one sender hold its workers only, and another sender's reading
 * through the same balancer is stored at once.
 */
TEST_F(Proxy, PerSourceCapCountsSenders)
{
	start({ "--max-per-source=2" });
	for (int i = 0; i < 10; i++) {
		int fd = sendThrough("127.0.0.1", proxyV2Tcp("192.0.2.7",
		    (unsigned)(50000 + i), "10.0.0.9", 8989), false, {});
		ASSERT_NE(fd, -1);
	}
	ASSERT_TRUE(waitForText(sp.out, "server: get connection from 192.0.2.7\n",
	    5000, 10));
	EXPECT_TRUE(waitUntil([&] { return childrenOf(sp.pid).size() == 2; },
	    5000));

	InverterReading r = sampleReading();
	auto begin = Clock::now();
	int fd = sendThrough("127.0.0.1", proxyV1("TCP4", "192.0.2.8", "10.0.0.9",
	    1, 8989), false, messageFor(r));
	ASSERT_NE(fd, -1);
	EXPECT_TRUE(awaitClose(fd));
	/* at once, not after the idle ones' 5 s; the margin is for a loaded
	 * machine */
	EXPECT_LT(Clock::now() - begin, std::chrono::seconds(3));
	EXPECT_TRUE(waitForText(csv, ",903\n", 1000));
	/* its worker ends; those of the idle ones stay */
	EXPECT_TRUE(waitUntil([&] { return childrenOf(sp.pid).size() == 2; },
	    5000));
	EXPECT_EQ(countText(out(), "client: received bytes"), 1u);
}

}  // namespace
