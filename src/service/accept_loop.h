#ifndef SERVICE_ACCEPT_LOOP_H
#define SERVICE_ACCEPT_LOOP_H

#include <signal.h>

#include "service/workers.h"

/* Defaults of --max-workers= and --max-per-source=, and their bounds. */
constexpr int DEFAULT_MAX_WORKERS = 512;
constexpr int DEFAULT_MAX_PER_SOURCE = 32;
constexpr int MAX_WORKERS_LIMIT = 100000;

/*
 * Connections that wait for a worker of their source, at most. As many as
 * the kernel's default accept queue holds (net.core.somaxconn): a burst
 * from one address behind NAT that the queue took, the room takes too.
 */
constexpr int WAITING_ROOM_SIZE = 4096;
/* Descriptors the listener needs beside its waiting room. */
constexpr int LISTENER_DESCRIPTORS = 64;

/* Runs in a new worker, with the connection and the milliseconds left of
 * its receive time-out; never returns. */
typedef void (*WorkerMain)(int fd_client, long timeout_ms, const void *arg);

struct AcceptLoop {
	int fd_server;		/* -1 once closed at a stop */
	WorkerTable workers;
	WaitingRoom room;
	WorkerMain work;
	const void *work_arg;
};

/*
 * Accepts on fd_server (non-blocking) and starts a worker per connection
 * within the caps, until SIGTERM or SIGINT. Then closes fd_server, waits
 * for the live workers and the waiting connections, prints
 * "server: stopped" and returns 0. waitmask is the signal mask to wait
 * with (setUpSignals). Returns -1, reported, when its tables cannot be had.
 */
int runAcceptLoop(int fd_server, int max_workers, int max_per_source,
    const sigset_t *waitmask, WorkerMain work, const void *work_arg);

#endif
