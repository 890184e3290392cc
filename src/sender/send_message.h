#ifndef SENDER_SEND_MESSAGE_H
#define SENDER_SEND_MESSAGE_H

#include <cstddef>

/* How long the sender waits for the service to close the connection. */
constexpr int SEND_CLOSE_WAIT_MS = 10000;

/* What became of a message, as far as the sender can tell. */
enum SendResult {
	SEND_CLOSED,		/* the service closed the connection */
	SEND_NOT_CLOSED,	/* it kept the connection open */
	SEND_RESET,		/* it reset the connection: not taken */
	SEND_FAILED,		/* not sent, reported */
};

/*
 * Connects to host and port (each address the resolver gives, in turn),
 * sends all bytes, ends the sending side and waits up to SEND_CLOSE_WAIT_MS
 * for the service to close the connection, which it does once it is done
 * with the message. Failures to connect or send are reported on standard
 * error. peer receives the address that was used.
 */
SendResult sendMessage(const char *host, int port, const unsigned char *bytes,
    int length, char *peer, size_t peercap);

#endif
