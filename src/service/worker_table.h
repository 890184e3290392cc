#ifndef SERVICE_WORKER_TABLE_H
#define SERVICE_WORKER_TABLE_H

#include <sys/types.h>

#include <cstddef>

#include "service/source_address.h"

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

#endif
