#ifndef TESTS_SUPPORT_PEER_H
#define TESTS_SUPPORT_PEER_H

#include <vector>

/* The tests as the service's peers on 127.0.0.1 port 8989. */

/* Connects; the socket, or -1 on failure. */
int connectService(void);
/* Connects, sends the bytes in one piece and closes. */
bool sendBlock(const std::vector<unsigned char> &bytes);

/* Connects, sends the block and waits (at most 60 s) until the worker
 * closes the connection, which it does once its outputs have run. */
bool sendAndAwaitClose(const std::vector<unsigned char> &block);

/*
 * Delivers every block over a connection of its own, with up to inFlight
 * connections open at once: each connects, sends its block and waits (at
 * most 60 s) until the worker closes. Returns how many blocks were sent
 * whole and answered by a close.
 */
int sendConcurrently(const std::vector<std::vector<unsigned char>> &blocks,
    int inFlight);

/* Delivers the blocks one after the other, each awaited as above, with a
 * pause of gapMs between them; returns how many were delivered. */
int sendPaced(const std::vector<std::vector<unsigned char>> &blocks, int gapMs);

#endif
