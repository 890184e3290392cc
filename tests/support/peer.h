#ifndef TESTS_SUPPORT_PEER_H
#define TESTS_SUPPORT_PEER_H

#include <string>
#include <vector>

/* The tests as the service's peers on 127.0.0.1 port 8989. */

/* Connects; the socket, or -1 on failure. */
int connectService(void);
/* Connects from the local address source (an IPv4 or IPv6 literal, such as
 * 127.0.0.2 or ::1) to port 8989 at target, by default the loopback
 * address of source's family; -1 on failure. */
int connectServiceFrom(const std::string &source,
    const std::string &target = "");
/* Connects, sends the bytes in one piece and closes. */
bool sendBlock(const std::vector<unsigned char> &bytes);

/* Connects (from the local address source, when one is given: see
 * connectServiceFrom), sends the block and waits (at most 60 s) until the
 * worker closes the connection, which it does once its outputs have run. */
bool sendAndAwaitClose(const std::vector<unsigned char> &block,
    const std::string &source = "");

/*
 * Delivers every block over a connection of its own, with up to inFlight
 * connections open at once: each connects, sends its block and waits (at
 * most 60 s) until the worker closes. Returns how many blocks were sent
 * whole and answered by a close.
 */
int sendConcurrently(const std::vector<std::vector<unsigned char>> &blocks,
    int inFlight, const std::string &source = "");

/* Delivers the blocks one after the other, each awaited as above, with a
 * pause of gapMs between them; returns how many were delivered. */
int sendPaced(const std::vector<std::vector<unsigned char>> &blocks, int gapMs);

#endif
