#include "service/proxy_header.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "message/digits.h"

/* Version 1: "PROXY TCP4 192.0.2.7 10.0.0.5 51000 8989\r\n" at most. */
static const char V1_SIGNATURE[] = "PROXY ";
constexpr size_t V1_SIGNATURE_LENGTH = sizeof V1_SIGNATURE - 1;
constexpr size_t V1_MAX = 107;	/* the line end included */
constexpr int V1_FIELDS = 6;

/* Version 2: the signature, then version and command, address family and
 * transport, and the length of what follows, big-endian. */
static const unsigned char V2_SIGNATURE[12] = {
	0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A,
};
constexpr size_t V2_FIXED = 16;
constexpr unsigned V2_VERSION = 0x2;
constexpr unsigned V2_LOCAL = 0x0;
constexpr unsigned V2_PROXY = 0x1;
constexpr unsigned char V2_UNSPEC = 0x00;
constexpr unsigned char V2_TCP4 = 0x11;
constexpr unsigned char V2_TCP6 = 0x21;
constexpr size_t V2_TCP4_ADDRESSES = 12;	/* two addresses, two ports */
constexpr size_t V2_TCP6_ADDRESSES = 36;
constexpr size_t V2_TLV_HEAD = 3;	/* type, then a big-endian length */

static void
verdict(ProxyHeader *out, ProxyVerdict v, const char *why)
{
	out->verdict = v;
	out->why = why;
}

/* Whether buf[0..len) could be the start of the signature. */
static bool
startsLike(const unsigned char *buf, size_t len, const void *sig,
    size_t siglen)
{
	return memcmp(buf, sig, len < siglen ? len : siglen) == 0;
}

static void
setSource(ProxyHeader *out, int family, const void *addr,
    const unsigned char *port)
{
	memset(&out->source, 0, sizeof out->source);
	if (family == AF_INET) {
		struct sockaddr_in *sin = (struct sockaddr_in *)&out->source;
		sin->sin_family = AF_INET;
		memcpy(&sin->sin_addr, addr, sizeof sin->sin_addr);
		memcpy(&sin->sin_port, port, sizeof sin->sin_port);
	} else {
		struct sockaddr_in6 *sin6 = (struct sockaddr_in6 *)&out->source;
		sin6->sin6_family = AF_INET6;
		memcpy(&sin6->sin6_addr, addr, sizeof sin6->sin6_addr);
		memcpy(&sin6->sin6_port, port, sizeof sin6->sin6_port);
	}
}

/* A port: digits only, no sign, at most 65535. */
static bool
readV1Port(const char *text, unsigned char port[2])
{
	long v = wholeNumber(text);

	if (v < 0 || v > 65535)
		return false;
	port[0] = (unsigned char)(v >> 8);
	port[1] = (unsigned char)v;
	return true;
}

/* The line of a version 1 header, its "\r\n" cut off. */
static void
parseV1Line(char *line, size_t length, ProxyHeader *out)
{
	char *field[V1_FIELDS + 1];
	int n = 0;

	/* fields are parted by one blank each: an empty one is malformed */
	for (char *p = line;;) {
		char *blank = strchr(p, ' ');
		if (n < V1_FIELDS + 1)
			field[n] = p;
		n++;
		if (blank == nullptr)
			break;
		*blank = '\0';
		p = blank + 1;
	}
	if (n >= 2 && strcmp(field[1], "UNKNOWN") == 0) {
		/* what follows UNKNOWN is to be ignored */
		out->length = length;
		verdict(out, PROXY_LOCAL, nullptr);
		return;
	}
	int family;
	if (n >= 2 && strcmp(field[1], "TCP4") == 0)
		family = AF_INET;
	else if (n >= 2 && strcmp(field[1], "TCP6") == 0)
		family = AF_INET6;
	else {
		verdict(out, PROXY_REFUSED,
		    "PROXY header version 1 with an unknown protocol");
		return;
	}
	unsigned char src[16], dst[16], sport[2], dport[2];
	if (n != V1_FIELDS || inet_pton(family, field[2], src) != 1 ||
	    inet_pton(family, field[3], dst) != 1 ||
	    !readV1Port(field[4], sport) || !readV1Port(field[5], dport)) {
		verdict(out, PROXY_REFUSED, "PROXY header version 1 malformed");
		return;
	}
	setSource(out, family, src, sport);
	out->length = length;
	verdict(out, PROXY_ADDRESS, nullptr);
}

static void
parseV1(const unsigned char *buf, size_t len, ProxyHeader *out)
{
	static const char TOO_LONG[] =
	    "PROXY header version 1 longer than 107 bytes";
	static const char MALFORMED[] = "PROXY header version 1 malformed";
	size_t seen = len < V1_MAX ? len : V1_MAX;

	/* a printable line; refused at the first byte that cannot be one */
	for (size_t i = V1_SIGNATURE_LENGTH; i < seen; i++) {
		if (buf[i] == '\r') {
			if (i + 2 > V1_MAX) {
				verdict(out, PROXY_REFUSED, TOO_LONG);
				return;
			}
			if (i + 1 == len) {
				verdict(out, PROXY_NEED_MORE, nullptr);
				return;
			}
			if (buf[i + 1] != '\n') {
				verdict(out, PROXY_REFUSED, MALFORMED);
				return;
			}
			char line[V1_MAX];
			memcpy(line, buf, i);
			line[i] = '\0';
			parseV1Line(line, i + 2, out);
			return;
		}
		if (buf[i] < 0x20 || buf[i] > 0x7E) {
			verdict(out, PROXY_REFUSED, MALFORMED);
			return;
		}
	}
	if (len >= V1_MAX)
		verdict(out, PROXY_REFUSED, TOO_LONG);
	else
		verdict(out, PROXY_NEED_MORE, nullptr);
}

static unsigned
bigEndian16(const unsigned char *p)
{
	return (unsigned)p[0] << 8 | p[1];
}

/* Whether the TLVs of buf[0..len) each fit, the last one ending at len. */
static bool
tlvsFit(const unsigned char *buf, size_t len)
{
	size_t at = 0;

	while (at < len) {
		if (len - at < V2_TLV_HEAD)
			return false;
		size_t value = bigEndian16(buf + at + 1);
		if (len - at - V2_TLV_HEAD < value)
			return false;
		at += V2_TLV_HEAD + value;
	}
	return true;
}

/* Checks each fixed byte as soon as it is there, so that a wrong header
 * is refused without waiting for the rest of it. */
static void
parseV2(const unsigned char *buf, size_t len, ProxyHeader *out)
{
	unsigned command = 0;

	if (len > 12) {
		if (buf[12] >> 4 != V2_VERSION) {
			verdict(out, PROXY_REFUSED,
			    "PROXY header of an unknown version");
			return;
		}
		command = buf[12] & 0x0F;
		if (command != V2_LOCAL && command != V2_PROXY) {
			verdict(out, PROXY_REFUSED,
			    "PROXY header with an unknown command");
			return;
		}
	}
	/* a LOCAL header's addresses, if any, are to be ignored */
	if (len > 13 && command == V2_PROXY && buf[13] != V2_UNSPEC &&
	    buf[13] != V2_TCP4 && buf[13] != V2_TCP6) {
		verdict(out, PROXY_REFUSED,
		    "PROXY header with an unknown address family");
		return;
	}
	if (len < V2_FIXED) {
		verdict(out, PROXY_NEED_MORE, nullptr);
		return;
	}
	size_t length = V2_FIXED + bigEndian16(buf + 14);
	if (length > PROXY_HEADER_MAX) {
		verdict(out, PROXY_REFUSED,
		    "PROXY header longer than 1024 bytes");
		return;
	}
	size_t addresses = 0;
	if (command == V2_PROXY && buf[13] == V2_TCP4)
		addresses = V2_TCP4_ADDRESSES;
	else if (command == V2_PROXY && buf[13] == V2_TCP6)
		addresses = V2_TCP6_ADDRESSES;
	if (length < V2_FIXED + addresses) {
		verdict(out, PROXY_REFUSED,
		    "PROXY header too short for its addresses");
		return;
	}
	if (len < length) {
		verdict(out, PROXY_NEED_MORE, nullptr);
		return;
	}
	out->length = length;
	if (addresses == 0) {
		verdict(out, PROXY_LOCAL, nullptr);
		return;
	}
	if (!tlvsFit(buf + V2_FIXED + addresses, length - V2_FIXED - addresses)) {
		verdict(out, PROXY_REFUSED, "PROXY header with malformed TLVs");
		return;
	}
	/* source address, destination address, source port, destination port */
	const unsigned char *a = buf + V2_FIXED;
	if (buf[13] == V2_TCP4)
		setSource(out, AF_INET, a, a + 8);
	else
		setSource(out, AF_INET6, a, a + 32);
	verdict(out, PROXY_ADDRESS, nullptr);
}

void
parseProxyHeader(const unsigned char *buf, size_t len, ProxyHeader *out)
{
	out->length = 0;
	out->why = nullptr;
	if (len > 0 && buf[0] == V1_SIGNATURE[0] &&
	    startsLike(buf, len, V1_SIGNATURE, V1_SIGNATURE_LENGTH)) {
		if (len < V1_SIGNATURE_LENGTH)
			verdict(out, PROXY_NEED_MORE, nullptr);
		else
			parseV1(buf, len, out);
	} else if (len > 0 && buf[0] == V2_SIGNATURE[0] &&
	    startsLike(buf, len, V2_SIGNATURE, sizeof V2_SIGNATURE)) {
		if (len < sizeof V2_SIGNATURE)
			verdict(out, PROXY_NEED_MORE, nullptr);
		else
			parseV2(buf, len, out);
	} else if (len == 0) {
		verdict(out, PROXY_NEED_MORE, nullptr);
	} else {
		verdict(out, PROXY_REFUSED, "no PROXY header");
	}
}
