#ifndef SERVICE_WORKERS_H
#define SERVICE_WORKERS_H

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>

/*
 * A peer's address as 16 bytes. IPv4 addresses are kept in their
 * IPv6-mapped form, so that a peer is one source whichever socket family
 * it reached.
 */
struct SourceAddress {
	unsigned char bytes[16];
};

void sourceOf(const struct sockaddr *sa, SourceAddress *src);
/* The address as text: an IPv4 peer dotted, without the ::ffff: prefix. */
void sourceText(const SourceAddress *src, char *buf, size_t cap);

/*
 * The live workers of the listener, by process id, and how many of them
 * serve each source. Both are open-addressing hash tables sized once at
 * start-up for max_workers, so that no accept and no reap allocates.
 */
struct WorkerSlot {
	pid_t pid;		/* 0: free */
	SourceAddress source;
};

struct SourceSlot {
	int count;		/* 0: free */
	SourceAddress source;
};

struct WorkerTable {
	int max_workers;
	int max_per_source;
	int live;
	size_t cap;		/* a power of two, at least twice max_workers */
	WorkerSlot *workers;
	SourceSlot *sources;
};

/* Returns 0, or -1 with errno set when the tables cannot be had. */
int initWorkerTable(WorkerTable *t, int max_workers, int max_per_source);
void freeWorkerTable(WorkerTable *t);

int workersOf(const WorkerTable *t, const SourceAddress *src);
/* Whether a worker for src stays within both caps. */
bool mayStartWorker(const WorkerTable *t, const SourceAddress *src);
/* Records a started worker; the caller has checked mayStartWorker. */
void workerStarted(WorkerTable *t, pid_t pid, const SourceAddress *src);
/* Forgets an ended worker; false when pid was not one of them. */
bool workerEnded(WorkerTable *t, pid_t pid);

/*
 * Connections accepted while their source had max_per_source workers.
 * Each waits, without a worker, until its source drops below the cap or
 * its deadline passes. Kept in the order of their accepts, so the first
 * one always has the earliest deadline.
 */
struct WaitingConnection {
	int fd;
	SourceAddress source;
	long long deadline_ms;	/* on the monotonic clock */
};

struct WaitingRoom {
	int cap;
	int count;
	WaitingConnection *entries;
};

int initWaitingRoom(WaitingRoom *room, int cap);
void freeWaitingRoom(WaitingRoom *room);

/* Returns 0, or -1 when the room is full. */
int enterWaitingRoom(WaitingRoom *room, const WaitingConnection *c);
/*
 * Takes out the connection that waited longest among those whose source
 * may start a worker now; false when there is none.
 */
bool takeNextReady(WaitingRoom *room, const WorkerTable *t,
    WaitingConnection *out);
/* Takes out the first connection whose deadline is at or before now. */
bool takeExpired(WaitingRoom *room, long long now_ms, WaitingConnection *out);
/* The earliest deadline in the room, or -1 when it is empty. */
long long nextDeadline(const WaitingRoom *room);

#endif
