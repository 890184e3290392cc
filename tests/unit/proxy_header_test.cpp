/*
 * Feeds parseProxyHeader the version 1 text and version 2 binary forms of the PROXY protocol
 * header and checks its verdict, the header's length, the source address, and the reason for any
 * refusal. parse hands over an exact heap copy of the bytes, so a read past them is caught by the
 * sanitizers. Headers are built with helpers such as proxyV1, proxyV2Tcp and proxyTlv. Taken
 * headers are tried alone, followed by a message, and cut short at every length; refusals are
 * tried on the fewest bytes that already rule a header out.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

#include "service/proxy_header.h"
#include "support/proxy_headers.h"

namespace {

/* The parse of exactly these bytes, from a buffer of exactly their size,
 * so that a read past them is caught by the sanitizers. */
ProxyHeader
parse(const Bytes &b)
{
	ProxyHeader h;
	unsigned char *copy = new unsigned char[b.size() + 1];

	// An empty vector's data() may be null, so nothing is copied then.
	if (!b.empty())
		memcpy(copy, b.data(), b.size());
	// h is read after the copy is freed, so nothing in it, why included, may point into the copy.
	parseProxyHeader(copy, b.size(), &h);
	delete[] copy;
	return h;
}

std::string
sourceText(const ProxyHeader &h)
{
	char text[INET6_ADDRSTRLEN] = "";
	unsigned port;

	// Any family other than IPv4 is read as IPv6; the source is looked at only for PROXY_ADDRESS.
	if (h.source.ss_family == AF_INET) {
		auto *sin = (const struct sockaddr_in *)&h.source;
		inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
		port = ntohs(sin->sin_port);
	} else {
		auto *sin6 = (const struct sockaddr_in6 *)&h.source;
		inet_ntop(AF_INET6, &sin6->sin6_addr, text, sizeof text);
		port = ntohs(sin6->sin6_port);
	}
	return std::string(text) + " " + std::to_string(port);
}

Bytes
text(const std::string &s)
{
	return Bytes(s.begin(), s.end());
}

// Bytes placed after a header to show that its reported length stops at the header's end.
const Bytes MESSAGE = { 0x68, 0x81, 0x41, 0xB0, 0x00, 0x0D, 0x0A };

struct Accepted {
	const char *name;
	Bytes header;
	ProxyVerdict verdict;
	const char *source;	/* "ADDRESS PORT" for PROXY_ADDRESS */
};

/*
 * Every header that is taken: alone it gives its verdict and length;
 * followed by a message the same, the message untouched; and each of its
 * shorter starts asks for more bytes, never refuses.
 */
TEST(ProxyHeader, TakenHeadersInPiecesAndBeforeAMessage)
{
	// The longest TCP6 line is 104 bytes, within the 107-byte version 1 limit. UNKNOWN, LOCAL and
	// UNSPEC give PROXY_LOCAL and ignore any addresses. TLVs, even empty or 300-byte ones, are
	// skipped. The 1024-byte case is 16 header bytes, 12 of IPv4 addresses and a 3-byte TLV head,
	// with the rest as its value: the largest header taken.
	const Accepted cases[] = {
		{ "v1 TCP4", proxyV1("TCP4", "192.0.2.7", "10.0.0.9", 51000, 8989),
		    PROXY_ADDRESS, "192.0.2.7 51000" },
		{ "v1 TCP6", proxyV1("TCP6", "2001:db8::7", "2001:db8::9", 1, 8989),
		    PROXY_ADDRESS, "2001:db8::7 1" },
		{ "v1 TCP6 mapped", proxyV1("TCP6", "::ffff:192.0.2.7", "::1", 65535, 8989),
		    PROXY_ADDRESS, "::ffff:192.0.2.7 65535" },
		{ "v1 longest", text("PROXY TCP6 ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff "
		    "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff 65535 65535\r\n"),
		    PROXY_ADDRESS, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff 65535" },
		{ "v1 UNKNOWN", text("PROXY UNKNOWN\r\n"), PROXY_LOCAL, nullptr },
		{ "v1 UNKNOWN with addresses",
		    text("PROXY UNKNOWN ffff::1 ffff::2 1 2\r\n"), PROXY_LOCAL, nullptr },
		{ "v2 IPv4", proxyV2Tcp("198.51.100.20", 40000, "10.0.0.9", 8989),
		    PROXY_ADDRESS, "198.51.100.20 40000" },
		{ "v2 IPv6 with TLVs", proxyV2Tcp("2001:db8::20", 40001, "2001:db8::9",
		    8989, proxyTlv(0x01, "h2") + proxyTlv(0x04, "") +
		    proxyTlv(0xE0, std::string(300, 'x'))),
		    PROXY_ADDRESS, "2001:db8::20 40001" },
		{ "v2 LOCAL", proxyV2Local(), PROXY_LOCAL, nullptr },
		{ "v2 LOCAL with TLVs", proxyV2Local(proxyTlv(0x04, "check")),
		    PROXY_LOCAL, nullptr },
		/* a LOCAL header's addresses, of whatever family, are ignored */
		{ "v2 LOCAL of family UNIX", proxyV2(0x20, 0x31, Bytes(216, 0)),
		    PROXY_LOCAL, nullptr },
		{ "v2 UNSPEC", proxyV2(0x21, 0x00, Bytes(5, 0xAB)), PROXY_LOCAL, nullptr },
		{ "v2 of 1024 bytes", proxyV2Tcp("192.0.2.1", 9, "192.0.2.2", 8989,
		    proxyTlv(0xEE, std::string(1024 - 16 - 12 - 3, 'p'))),
		    PROXY_ADDRESS, "192.0.2.1 9" },
	};
	for (const Accepted &c : cases) {
		SCOPED_TRACE(c.name);
		ProxyHeader h = parse(c.header);
		ASSERT_EQ(h.verdict, c.verdict) << (h.why ? h.why : "");
		EXPECT_EQ(h.length, c.header.size());
		if (c.source != nullptr) {
			EXPECT_EQ(sourceText(h), c.source);
		}

		h = parse(c.header + MESSAGE);
		EXPECT_EQ(h.verdict, c.verdict);
		EXPECT_EQ(h.length, c.header.size());

		// Every proper start, including the empty one, must ask for more bytes. A refusal here
		// would drop a connection whose header simply arrived in pieces.
		for (size_t n = 0; n < c.header.size(); n++) {
			Bytes start(c.header.begin(), c.header.begin() + (long)n);
			ASSERT_EQ(parse(start).verdict, PROXY_NEED_MORE) << n;
		}
	}
}

struct Refused {
	const char *name;
	Bytes bytes;
	const char *why;
};

/* Each refusal comes as soon as the bytes so far cannot begin a header
 * that is taken, and says why. */
TEST(ProxyHeader, RefusalsWithTheirReasons)
{
	// In the version 2 header, byte 12 holds version and command and byte 13 holds family and
	// transport. Each copy changes one of them to a value that is refused.
	Bytes v4 = proxyV2Tcp("192.0.2.1", 1, "192.0.2.2", 2);
	Bytes bad_version = v4, bad_command = v4, bad_family = v4, dgram = v4;
	bad_version[12] = 0x11;
	bad_command[12] = 0x22;
	bad_family[13] = 0x31;
	dgram[13] = 0x12;
	// Address blocks one byte short of the 12 an IPv4 pair needs and the 36 an IPv6 pair needs.
	Bytes short_v4 = proxyV2(0x21, 0x11, Bytes(11, 1));
	Bytes short_v6 = proxyV2(0x21, 0x21, Bytes(35, 1));
	// The declared length makes the header 1025 bytes, one over the limit, and the length field
	// alone is enough to refuse it.
	Bytes long_v2 = proxyV2(0x21, 0x11, Bytes(1024 - 16 + 1, 0));
	Bytes broken_tlv = proxyV2Tcp("192.0.2.1", 1, "192.0.2.2", 2,
	    proxyTlv(0x01, "abc"));
	broken_tlv.pop_back();
	// Without lowering the length, the missing byte would only make the header incomplete
	// (PROXY_NEED_MORE) rather than leave a cut TLV.
	broken_tlv[15]--;	/* the length still covers what is there */

	// 107 bytes with no line end are refused at once, since two more bytes could not fit. A line
	// end at 108 bytes (6 + 100 + 2) is over the limit. The version 2 checks use only the first
	// 13, 14 or 16 bytes, so a refusal comes as soon as the deciding byte arrives.
	const Refused cases[] = {
		{ "a message", MESSAGE, "no PROXY header" },
		{ "lower case v1", text("proxy TCP4 "), "no PROXY header" },
		{ "v1 without blank", text("PROXYTCP4"), "no PROXY header" },
		{ "v1 bad protocol", text("PROXY UDP4 1.2.3.4 1.2.3.5 1 2\r\n"),
		    "PROXY header version 1 with an unknown protocol" },
		{ "v1 family mismatch", text("PROXY TCP4 ::1 ::1 1 2\r\n"),
		    "PROXY header version 1 malformed" },
		{ "v1 missing port", text("PROXY TCP4 1.2.3.4 1.2.3.5 1\r\n"),
		    "PROXY header version 1 malformed" },
		{ "v1 double blank", text("PROXY TCP4 1.2.3.4  1.2.3.5 1 2\r\n"),
		    "PROXY header version 1 malformed" },
		{ "v1 extra field", text("PROXY TCP4 1.2.3.4 1.2.3.5 1 2 3\r\n"),
		    "PROXY header version 1 malformed" },
		{ "v1 port too big", text("PROXY TCP4 1.2.3.4 1.2.3.5 65536 2\r\n"),
		    "PROXY header version 1 malformed" },
		{ "v1 signed port", text("PROXY TCP4 1.2.3.4 1.2.3.5 +1 2\r\n"),
		    "PROXY header version 1 malformed" },
		{ "v1 bare line feed", text("PROXY TCP4 1.2.3.4\n"),
		    "PROXY header version 1 malformed" },
		{ "v1 carriage return alone", text("PROXY TCP4\rx"),
		    "PROXY header version 1 malformed" },
		{ "v1 binary byte", text("PROXY TCP4 1.2") + Bytes{ 0x00 },
		    "PROXY header version 1 malformed" },
		{ "v1 no line end in 107 bytes", text("PROXY " + std::string(101, 'a')),
		    "PROXY header version 1 longer than 107 bytes" },
		{ "v1 line end at 108", text("PROXY " + std::string(100, 'a') + "\r\n"),
		    "PROXY header version 1 longer than 107 bytes" },
		{ "v2 signature wrong", Bytes{ 0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
		    0x0A, 0x51, 0x55, 0x49, 0x54, 0x0B }, "no PROXY header" },
		{ "v2 version 1", Bytes(bad_version.begin(), bad_version.begin() + 13),
		    "PROXY header of an unknown version" },
		{ "v2 command 2", Bytes(bad_command.begin(), bad_command.begin() + 13),
		    "PROXY header with an unknown command" },
		{ "v2 family UNIX", Bytes(bad_family.begin(), bad_family.begin() + 14),
		    "PROXY header with an unknown address family" },
		{ "v2 datagram", dgram, "PROXY header with an unknown address family" },
		{ "v2 IPv4 block short", short_v4, "PROXY header too short for its addresses" },
		{ "v2 IPv6 block short", short_v6, "PROXY header too short for its addresses" },
		{ "v2 over 1024", Bytes(long_v2.begin(), long_v2.begin() + 16),
		    "PROXY header longer than 1024 bytes" },
		{ "v2 TLV cut", broken_tlv, "PROXY header with malformed TLVs" },
	};
	for (const Refused &c : cases) {
		SCOPED_TRACE(c.name);
		ProxyHeader h = parse(c.bytes);
		ASSERT_EQ(h.verdict, PROXY_REFUSED);
		EXPECT_STREQ(h.why, c.why);
	}
}

}  // namespace
