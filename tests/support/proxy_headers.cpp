/*
 * Builds PROXY protocol headers as byte vectors for tests. proxyV1 writes the text form as one
 * line ending in CRLF. proxyV2 writes the binary form: the fixed 12-byte signature, the
 * version/command byte, the family byte, a 16-bit big-endian body length, then the body.
 * proxyV2Tcp and proxyV2Local fill those bytes for the two commands, and proxyTlv builds the TLV
 * records that can be appended to a body.
 */
#include "support/proxy_headers.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

static const unsigned char V2_SIGNATURE[12] = {
	0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A,
};

// a is taken by value, so the caller's left operand is left as it was; a + b + c appends left to
// right.
Bytes
operator+(Bytes a, const Bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

Bytes
proxyV1(const std::string &proto, const std::string &src,
    const std::string &dst, unsigned sport, unsigned dport)
{
	std::string line = "PROXY " + proto + " " + src + " " + dst + " " +
	    std::to_string(sport) + " " + std::to_string(dport) + "\r\n";
	return Bytes(line.begin(), line.end());
}

Bytes
proxyV2(unsigned char version_command, unsigned char family, const Bytes &body)
{
	Bytes h(V2_SIGNATURE, V2_SIGNATURE + sizeof V2_SIGNATURE);
	h.push_back(version_command);
	h.push_back(family);
	// The length is big-endian, high byte first: a bare IPv4 body (4+4+2+2 = 12 bytes) gives 0x00
	// 0x0C, and an IPv6 one (16+16+2+2) gives 0x00 0x24.
	h.push_back((unsigned char)(body.size() >> 8));
	h.push_back((unsigned char)body.size());
	return h + body;
}

static Bytes
address(int family, const std::string &text)
{
	unsigned char a[16];
	if (inet_pton(family, text.c_str(), a) != 1)
		fprintf(stderr, "proxy_headers: bad address %s\n", text.c_str());
	return Bytes(a, a + (family == AF_INET ? 4 : 16));
}

static Bytes
port(unsigned p)
{
	return Bytes{ (unsigned char)(p >> 8), (unsigned char)p };
}

Bytes
proxyV2Tcp(const std::string &src, unsigned sport, const std::string &dst,
    unsigned dport, const Bytes &tlvs)
{
	// The family comes from src alone, so dst is parsed as the same family.
	int family = src.find(':') == std::string::npos ? AF_INET : AF_INET6;
	Bytes body = address(family, src) + address(family, dst) + port(sport) +
	    port(dport) + tlvs;
	// Following the PROXY v2 standard, 0x21 is version 2 with the PROXY command; family 0x11 is
	// TCP over IPv4 and 0x21 is TCP over IPv6.
	return proxyV2(0x21, family == AF_INET ? 0x11 : 0x21, body);
}

Bytes
proxyV2Local(const Bytes &tlvs)
{
	// 0x20 is version 2 with the LOCAL command; family 0x00 is unspecified, so the body holds only
	// the TLVs.
	return proxyV2(0x20, 0x00, tlvs);
}

Bytes
proxyTlv(unsigned char type, const std::string &value)
{
	// Type byte, then a big-endian 16-bit length: value "abc" gives type, 0x00, 0x03, 'a', 'b',
	// 'c'.
	Bytes t{ type, (unsigned char)(value.size() >> 8),
	    (unsigned char)value.size() };
	return t + Bytes(value.begin(), value.end());
}
