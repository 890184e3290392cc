#ifndef SERVICE_WAITING_ROOM_H
#define SERVICE_WAITING_ROOM_H

#include "service/source_address.h"
#include "service/worker_table.h"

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

/* Returns 0, or -1 with errno set when the room cannot be had. */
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
/* Takes out the connection at index i, keeping the order of the rest. */
void takeOutAt(WaitingRoom *room, int i, WaitingConnection *out);
/* Takes out the first connection whose deadline is at or before now. */
bool takeExpired(WaitingRoom *room, long long now_ms, WaitingConnection *out);
/* The earliest deadline in the room, or -1 when it is empty. */
long long nextDeadline(const WaitingRoom *room);

#endif
