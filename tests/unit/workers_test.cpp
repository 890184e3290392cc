#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include "service/source_address.h"
#include "service/waiting_room.h"
#include "service/worker_table.h"

namespace {

SourceAddress
source(const char *text)
{
	SourceAddress src;
	struct sockaddr_storage ss{};

	if (strchr(text, ':') == nullptr) {
		struct sockaddr_in *sin = (struct sockaddr_in *)&ss;
		sin->sin_family = AF_INET;
		EXPECT_EQ(inet_pton(AF_INET, text, &sin->sin_addr), 1) << text;
	} else {
		struct sockaddr_in6 *sin6 = (struct sockaddr_in6 *)&ss;
		sin6->sin6_family = AF_INET6;
		EXPECT_EQ(inet_pton(AF_INET6, text, &sin6->sin6_addr), 1) << text;
	}
	sourceOf((struct sockaddr *)&ss, &src);
	return src;
}

std::string
text(const SourceAddress &src)
{
	char buf[INET6_ADDRSTRLEN];
	sourceText(&src, buf, sizeof buf);
	return buf;
}

/* A peer reaching an IPv6 socket over IPv4 is the same source, and shows
 * in the same dotted form, as one reaching an IPv4 socket. */
TEST(SourceAddress, MappedIpv4IsOneSourceShownDotted)
{
	SourceAddress plain = source("192.0.2.7");
	SourceAddress mapped = source("::ffff:192.0.2.7");

	EXPECT_EQ(memcmp(&plain, &mapped, sizeof plain), 0);
	EXPECT_EQ(text(mapped), "192.0.2.7");
	EXPECT_EQ(text(source("2001:db8::1")), "2001:db8::1");
	EXPECT_EQ(text(source("::1")), "::1");
}

class Workers : public ::testing::Test {
protected:
	WorkerTable t{};

	void SetUp() override { ASSERT_EQ(initWorkerTable(&t, 6, 2), 0); }
	void TearDown() override { freeWorkerTable(&t); }
};

TEST_F(Workers, BothCapsHoldAndEndedWorkersFreeTheirSlots)
{
	SourceAddress a = source("10.0.0.1"), b = source("10.0.0.2");

	workerStarted(&t, 100, &a);
	workerStarted(&t, 101, &a);
	EXPECT_FALSE(mayStartWorker(&t, &a));
	EXPECT_TRUE(mayStartWorker(&t, &b));
	EXPECT_FALSE(workerEnded(&t, 999));	/* not one of ours */
	EXPECT_TRUE(workerEnded(&t, 100));
	EXPECT_FALSE(workerEnded(&t, 100));
	EXPECT_EQ(workersOf(&t, &a), 1);
	EXPECT_TRUE(mayStartWorker(&t, &a));

	for (int i = 0; i < 5; i++) {
		SourceAddress s = source(("10.0.1." + std::to_string(i)).c_str());
		workerStarted(&t, 200 + i, &s);
	}
	EXPECT_EQ(t.live, 6);
	EXPECT_FALSE(mayStartWorker(&t, &b));	/* the global cap */
	EXPECT_TRUE(workerEnded(&t, 203));
	EXPECT_TRUE(mayStartWorker(&t, &b));
}

/*
 * Many pids and sources that collide in small tables, ended in an order
 * unlike the one they started in: every count stays right, which the
 * removal from an open-addressing table gets wrong when it moves an entry
 * past its home slot.
 */
TEST(WorkerTable, CountsStayRightThroughCollidingRemovals)
{
	WorkerTable t{};
	const int n = 2000;
	ASSERT_EQ(initWorkerTable(&t, n, n), 0);
	SourceAddress srcs[37];
	for (int s = 0; s < 37; s++)
		srcs[s] = source(("172.16.0." + std::to_string(s)).c_str());
	int expected[37] = {};

	for (int i = 0; i < n; i++) {
		workerStarted(&t, 4096 * (i + 1), &srcs[i % 37]);
		expected[i % 37]++;
	}
	for (int i = 0; i < n; i += 3) {
		ASSERT_TRUE(workerEnded(&t, 4096 * (i + 1))) << i;
		expected[i % 37]--;
	}
	for (int s = 0; s < 37; s++)
		EXPECT_EQ(workersOf(&t, &srcs[s]), expected[s]) << s;
	for (int i = n - 1; i >= 0; i--) {
		if (i % 3 != 0) {
			ASSERT_TRUE(workerEnded(&t, 4096 * (i + 1))) << i;
		}
	}
	EXPECT_EQ(t.live, 0);
	for (int s = 0; s < 37; s++)
		EXPECT_EQ(workersOf(&t, &srcs[s]), 0);
	freeWorkerTable(&t);
}

TEST_F(Workers, WaitingConnectionsGoInOrderOfTheirSourceFreeingUp)
{
	WaitingRoom room{};
	ASSERT_EQ(initWaitingRoom(&room, 3), 0);
	SourceAddress a = source("10.0.0.1"), b = source("10.0.0.2");
	workerStarted(&t, 100, &a);
	workerStarted(&t, 101, &a);
	workerStarted(&t, 102, &b);
	workerStarted(&t, 103, &b);

	WaitingConnection in[] = { { 7, a, 1000 }, { 8, b, 1001 },
	    { 9, a, 1002 } };
	for (const auto &c : in)
		ASSERT_EQ(enterWaitingRoom(&room, &c), 0);
	WaitingConnection extra = { 10, a, 1003 };
	EXPECT_EQ(enterWaitingRoom(&room, &extra), -1);	/* full */

	WaitingConnection out;
	EXPECT_FALSE(takeNextReady(&room, &t, &out));
	workerEnded(&t, 102);	/* b frees up: b's connection goes first */
	ASSERT_TRUE(takeNextReady(&room, &t, &out));
	EXPECT_EQ(out.fd, 8);
	workerStarted(&t, 104, &b);
	EXPECT_FALSE(takeNextReady(&room, &t, &out));
	workerEnded(&t, 100);
	ASSERT_TRUE(takeNextReady(&room, &t, &out));
	EXPECT_EQ(out.fd, 7);
	EXPECT_EQ(nextDeadline(&room), 1002);

	EXPECT_FALSE(takeExpired(&room, 1001, &out));
	ASSERT_TRUE(takeExpired(&room, 1002, &out));
	EXPECT_EQ(out.fd, 9);
	EXPECT_EQ(nextDeadline(&room), -1);
	freeWaitingRoom(&room);
}

} // namespace
