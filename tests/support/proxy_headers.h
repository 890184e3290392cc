#ifndef TESTS_SUPPORT_PROXY_HEADERS_H
#define TESTS_SUPPORT_PROXY_HEADERS_H

#include <string>
#include <vector>

/* PROXY protocol headers as a balancer sends them, for the tests and the
 * fuzz seeds. Addresses are given as text, IPv4 or IPv6. */
using Bytes = std::vector<unsigned char>;

/* "PROXY TCP4 SRC DST SPORT DPORT\r\n" with proto "TCP4" or "TCP6". */
Bytes proxyV1(const std::string &proto, const std::string &src,
    const std::string &dst, unsigned sport, unsigned dport);

/* A version 2 header: signature, version/command byte, family byte, the
 * length of body, body. */
Bytes proxyV2(unsigned char version_command, unsigned char family,
    const Bytes &body);
/* A version 2 PROXY header over TCP from src (IPv4 or IPv6, the family
 * follows its text) to dst, then tlvs as they are. */
Bytes proxyV2Tcp(const std::string &src, unsigned sport,
    const std::string &dst, unsigned dport, const Bytes &tlvs = {});
/* A version 2 LOCAL header, as a balancer's health check sends it. */
Bytes proxyV2Local(const Bytes &tlvs = {});
/* One TLV of the given type and value. */
Bytes proxyTlv(unsigned char type, const std::string &value);

Bytes operator+(Bytes a, const Bytes &b);

#endif
