#include "service/worker_table.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

/*
 * Both tables probe linearly from the slot their key hashes to. What
 * differs between them is said by these overloads: whether a slot is
 * free, which slot its entry hashes to, and how it is emptied.
 */
static size_t
hashOf(const WorkerSlot &w)
{
	return (size_t)((uint32_t)w.pid * 2654435761U);
}

static size_t
hashOf(const SourceSlot &s)
{
	uint64_t h = 14695981039346656037ULL;	/* FNV-1a */

	for (unsigned char b : s.source.bytes) {
		h ^= b;
		h *= 1099511628211ULL;
	}
	return (size_t)h;
}

static bool isFree(const WorkerSlot &w) { return w.pid == 0; }
static bool isFree(const SourceSlot &s) { return s.count == 0; }
static void empty(WorkerSlot &w) { w.pid = 0; }
static void empty(SourceSlot &s) { s.count = 0; }

/* The slot holding the entry equal to key, or the free slot where it
 * would go. */
template <typename Slot, typename Same>
static size_t
findSlot(const Slot *slots, size_t cap, const Slot &key, Same same)
{
	size_t mask = cap - 1;
	size_t i = hashOf(key) & mask;

	while (!isFree(slots[i]) && !same(slots[i], key))
		i = (i + 1) & mask;
	return i;
}

/*
 * Whether an entry whose home slot is home may stay at j once slot i
 * (between home and j, cyclically, or not) is emptied.
 */
static bool
staysPut(size_t i, size_t j, size_t home)
{
	if (i <= j)
		return i < home && home <= j;
	return i < home || home <= j;
}

/* Linear probing without tombstones: entries after the freed slot move up
 * when their probe sequence passes it, so every lookup stays short. */
template <typename Slot>
static void
removeSlot(Slot *slots, size_t cap, size_t i)
{
	size_t mask = cap - 1;

	for (size_t j = (i + 1) & mask; !isFree(slots[j]); j = (j + 1) & mask) {
		if (staysPut(i, j, hashOf(slots[j]) & mask))
			continue;
		slots[i] = slots[j];
		i = j;
	}
	empty(slots[i]);
}

static size_t
findWorker(const WorkerTable *t, pid_t pid)
{
	WorkerSlot key{};

	key.pid = pid;
	return findSlot(t->workers, t->cap, key,
	    [](const WorkerSlot &a, const WorkerSlot &b) { return a.pid == b.pid; });
}

static size_t
findSource(const WorkerTable *t, const SourceAddress *src)
{
	SourceSlot key{};

	key.source = *src;
	return findSlot(t->sources, t->cap, key,
	    [](const SourceSlot &a, const SourceSlot &b) {
		return sameSource(&a.source, &b.source);
	    });
}

int
initWorkerTable(WorkerTable *t, int max_workers, int max_per_source)
{
	size_t cap = 16;

	while (cap < 2 * (size_t)max_workers)
		cap *= 2;
	t->max_workers = max_workers;
	t->max_per_source = max_per_source;
	t->live = 0;
	t->cap = cap;
	t->workers = (WorkerSlot *)calloc(cap, sizeof *t->workers);
	t->sources = (SourceSlot *)calloc(cap, sizeof *t->sources);
	if (t->workers == nullptr || t->sources == nullptr) {
		freeWorkerTable(t);
		errno = ENOMEM;
		return -1;
	}
	return 0;
}

void
freeWorkerTable(WorkerTable *t)
{
	free(t->workers);
	free(t->sources);
	t->workers = nullptr;
	t->sources = nullptr;
}

int
workersOf(const WorkerTable *t, const SourceAddress *src)
{
	return t->sources[findSource(t, src)].count;
}

bool
mayStartWorker(const WorkerTable *t, const SourceAddress *src)
{
	return t->live < t->max_workers &&
	    workersOf(t, src) < t->max_per_source;
}

void
workerStarted(WorkerTable *t, pid_t pid, const SourceAddress *src)
{
	size_t w = findWorker(t, pid);
	size_t s = findSource(t, src);

	t->workers[w].pid = pid;
	t->workers[w].source = *src;
	t->sources[s].source = *src;
	t->sources[s].count++;
	t->live++;
}

bool
workerEnded(WorkerTable *t, pid_t pid)
{
	size_t w = findWorker(t, pid);

	if (t->workers[w].pid == 0)
		return false;
	size_t s = findSource(t, &t->workers[w].source);
	if (--t->sources[s].count == 0)
		removeSlot(t->sources, t->cap, s);
	removeSlot(t->workers, t->cap, w);
	t->live--;
	return true;
}
