#ifndef OUTPUTS_WRITER_PROTOCOL_H
#define OUTPUTS_WRITER_PROTOCOL_H

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>

#include "error_text.h"
#include "message/inverter_reading.h"

/*
 * What a worker and the database writer (--mysql-batch=) say to each
 * other, over a local SOCK_SEQPACKET connection: the worker sends one
 * request, the writer sends one answer and closes. Both ends are the same
 * program, so each message is a plain record; the first word tells a
 * record of this program from anything else.
 */
constexpr uint32_t WRITER_MAGIC = 0x56425731;	/* "VBW1" */

struct WriterRequest {
	uint32_t magic;
	uint32_t unused;
	int64_t arrival;	/* Unix seconds */
	uint64_t key;		/* the reading's own, never 0 */
	InverterReading reading;
};

/* What a worker that gave up waiting sends after its request, before it
 * shuts its socket and spools the reading itself: the writer, which has
 * not sent the reading yet, leaves it to that copy. (A worker that ends
 * without it, killed say, leaves its reading to the writer.) */
constexpr uint32_t WRITER_WITHDRAWN = 0x56425758;	/* "VBWX" */

enum WriterOutcome : int32_t {
	WRITER_STORED = 1,	/* committed, the server said so */
	WRITER_SPOOLED = 2,	/* in the spool file, durably */
	WRITER_NOT_STORED = 3,	/* not stored and no spool file */
	WRITER_LOST = 4,	/* not stored and the spool write failed: why */
};

struct WriterAnswer {
	uint32_t magic;
	int32_t outcome;
	char why[ERROR_TEXT_SIZE];
};

/* A listening writer socket's address: an abstract name the kernel chose
 * (autobind), so no file and no fixed name is involved. */
struct WriterAddress {
	struct sockaddr_un addr;
	socklen_t len;		/* 0: no writer */
};

/* A new random key for a reading, never 0. */
uint64_t newReadingKey(void);

/* Whether the peer of a local socket runs as the same user as this
 * process: nothing else may hand in readings or answer them. */
bool peerIsSameUser(int fd);

#endif
