#ifndef SENDER_SEND_MESSAGE_H
#define SENDER_SEND_MESSAGE_H

#include <cstddef>

/* How long the sender waits for the service to close the connection. */
constexpr int SEND_CLOSE_WAIT_MS = 10000;

/*
 * Connects to host and port (each address the resolver gives, in turn),
 * sends all bytes, ends the sending side and waits up to SEND_CLOSE_WAIT_MS
 * for the service to close the connection, which it does once it has handled
 * the message. Failures are reported on standard error. Returns -1 when
 * nothing could be sent, 0 when the service closed, 1 when it stayed open.
 * peer receives the address that was used.
 */
int sendMessage(const char *host, int port, const unsigned char *bytes,
    int length, char *peer, size_t peercap);

#endif
