/*
 * Covers the --proxy-from= list of IPv4 and IPv6 addresses and prefixes: how it is parsed, how
 * peers are matched against it, and the exact refusal texts. parse wraps parseProxyFrom into a
 * Parsed record of result, list and message. listed builds a socket address of the peer's family
 * and asks proxyFromListed about it. The last test checks that the same option, given through
 * parseArguments, fills the listener's settings.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include "error_text.h"
#include "service/arguments.h"
#include "service/proxy_from.h"

namespace {

struct Parsed {
	int rc;
	ProxyFrom list;
	std::string error;
};

Parsed
parse(const std::string &text)
{
	Parsed p{};
	// Starts empty, so after a success the error stays empty.
	char error[ERROR_TEXT_SIZE] = "";

	p.rc = parseProxyFrom(text.c_str(), &p.list, "--proxy-from=", error,
	    sizeof error);
	p.error = error;
	return p;
}

bool
listed(const ProxyFrom &list, const char *peer)
{
	// Zeroed, so only family and address are set and the port stays 0; matching looks at the
	// address alone.
	struct sockaddr_storage ss{};

	if (strchr(peer, ':') == nullptr) {
		auto *sin = (struct sockaddr_in *)&ss;
		sin->sin_family = AF_INET;
		EXPECT_EQ(inet_pton(AF_INET, peer, &sin->sin_addr), 1) << peer;
	} else {
		auto *sin6 = (struct sockaddr_in6 *)&ss;
		sin6->sin6_family = AF_INET6;
		EXPECT_EQ(inet_pton(AF_INET6, peer, &sin6->sin6_addr), 1) << peer;
	}
	return proxyFromListed(&list, (struct sockaddr *)&ss);
}

/* IPv4 entries match IPv4 peers on either socket family; prefixes match
 * on their leading bits only. */
TEST(ProxyFrom, MatchesAddressesAndPrefixes)
{
	Parsed p = parse("10.0.0.5,192.0.2.0/23,2001:db8::/32,::1,172.16.0.0/12");
	ASSERT_EQ(p.rc, 0) << p.error;
	ASSERT_EQ(p.list.count, 5);

	const struct { const char *peer; bool listed; } cases[] = {
		{ "10.0.0.5", true }, { "::ffff:10.0.0.5", true },
		{ "10.0.0.6", false }, { "::ffff:10.0.0.6", false },
		{ "192.0.2.0", true }, { "192.0.3.255", true },
		{ "192.0.4.0", false }, { "::ffff:192.0.3.1", true },
		{ "172.31.255.255", true }, { "172.32.0.0", false },
		{ "2001:db8::1", true }, { "2001:db8:ffff::1", true },
		{ "2001:db9::1", false }, { "::1", true }, { "::2", false },
		/* an IPv4 entry is no IPv6 address of the same bytes */
		{ "::10.0.0.5", false },
	};
	for (const auto &c : cases)
		EXPECT_EQ(listed(p.list, c.peer), c.listed) << c.peer;

	// A /0 IPv4 entry matches every IPv4 peer and no IPv6 one.
	Parsed all4 = parse("0.0.0.0/0");
	ASSERT_EQ(all4.rc, 0);
	EXPECT_TRUE(listed(all4.list, "203.0.113.1"));
	EXPECT_FALSE(listed(all4.list, "2001:db8::1"));
	Parsed mapped = parse("::ffff:10.0.0.0/104");
	ASSERT_EQ(mapped.rc, 0);
	EXPECT_TRUE(listed(mapped.list, "10.9.8.7"));
}

TEST(ProxyFrom, EmptyIsOffAndSixtyFourEntriesAreTheMost)
{
	Parsed off = parse("");
	ASSERT_EQ(off.rc, 0);
	EXPECT_EQ(off.list.count, 0);
	EXPECT_FALSE(listed(off.list, "127.0.0.1"));

	std::string list;
	for (int i = 0; i < 64; i++)
		list += (i ? "," : "") + std::string("10.0.0.") + std::to_string(i);
	Parsed most = parse(list);
	ASSERT_EQ(most.rc, 0) << most.error;
	EXPECT_EQ(most.list.count, 64);
	EXPECT_TRUE(listed(most.list, "10.0.0.63"));

	Parsed over = parse(list + ",10.0.0.64");
	EXPECT_EQ(over.rc, -1);
	EXPECT_EQ(over.error,
	    "voduvuzazozovartcp: --proxy-from= value has more than 64 entries");
}

// Host names and stray blanks are refused. Prefix lengths must be plain digits no larger than 32
// or 128. Bits set beyond the prefix length are refused. So are empty entries anywhere. An
// overlong entry is quoted up to its first 50 characters and then "...".
TEST(ProxyFrom, MalformedEntriesAreRefusedByName)
{
	const struct { const char *text, *error; } cases[] = {
		{ "10.0.0.256", "entry \"10.0.0.256\" is not an address or a prefix" },
		{ "10.0.0.5,host.example", "entry \"host.example\" is not an address or a prefix" },
		{ "10.0.0.0/33", "entry \"10.0.0.0/33\" is not an address or a prefix" },
		{ "2001:db8::/129", "entry \"2001:db8::/129\" is not an address or a prefix" },
		{ "10.0.0.0/", "entry \"10.0.0.0/\" is not an address or a prefix" },
		{ "10.0.0.0/-1", "entry \"10.0.0.0/-1\" is not an address or a prefix" },
		{ "10.0.0.0/2x", "entry \"10.0.0.0/2x\" is not an address or a prefix" },
		{ " 10.0.0.5", "entry \" 10.0.0.5\" is not an address or a prefix" },
		{ "10.0.0.5/24", "entry \"10.0.0.5/24\" has bits set after its prefix length" },
		{ "2001:db8::1/32", "entry \"2001:db8::1/32\" has bits set after its prefix length" },
		{ "10.0.0.5,", "value has an empty entry" },
		{ ",10.0.0.5", "value has an empty entry" },
		{ "10.0.0.5,,10.0.0.6", "value has an empty entry" },
		{ "1111:2222:3333:4444:5555:6666:7777:8888:9999:aaaa:bbbb",
		    "entry \"1111:2222:3333:4444:5555:6666:7777:8888:9999:aaaa:...\" "
		    "is not an address or a prefix" },
	};
	for (const auto &c : cases) {
		Parsed p = parse(c.text);
		EXPECT_EQ(p.rc, -1) << c.text;
		EXPECT_EQ(p.error, std::string("voduvuzazozovartcp: --proxy-from= ") +
		    c.error) << c.text;
	}
}

/* The option reaches the listener's settings; a bad list stops the scan. */
TEST(ProxyFrom, TheOptionFillsTheListenerSettings)
{
	// The same Settings serves both calls; a good list gives a count of 2, and a bad one makes the
	// scan return -1 with the entry's reason.
	static Settings s;
	char error[ERROR_TEXT_SIZE] = "";
	char prog[] = "prog", good[] = "--proxy-from=10.0.0.5,::1",
	    bad[] = "--proxy-from=10.0.0.5/8";
	char *argv[] = { prog, good };

	ASSERT_EQ(parseArguments(2, argv, &s, error, sizeof error), 0) << error;
	EXPECT_EQ(s.listener.proxy_from.count, 2);
	argv[1] = bad;
	EXPECT_EQ(parseArguments(2, argv, &s, error, sizeof error), -1);
	EXPECT_STREQ(error, "voduvuzazozovartcp: --proxy-from= entry "
	    "\"10.0.0.5/8\" has bits set after its prefix length");
}

}  // namespace
