/*
 * Turns peer addresses into 16-byte sources and keeps the listener's admission state in fixed
 * arrays allocated once at initialisation. Two linear-probing hash tables track the live workers:
 * one keyed by pid, and one holding a live-worker count per source. An accept calls sourceOf,
 * checks mayStartWorker, and records the fork with workerStarted; a reap undoes it with
 * workerEnded. Connections that were refused wait in a WaitingRoom array kept in accept order,
 * which takeNextReady and takeExpired drain.
 */
#include "service/workers.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void
sourceOf(const struct sockaddr *sa, SourceAddress *src)
{
	memset(src->bytes, 0, sizeof src->bytes);
	if (sa->sa_family == AF_INET) {
		const struct sockaddr_in *sin = (const struct sockaddr_in *)sa;
		src->bytes[10] = 0xff;
		src->bytes[11] = 0xff;
		memcpy(src->bytes + 12, &sin->sin_addr, 4);
	} else if (sa->sa_family == AF_INET6) {
		const struct sockaddr_in6 *sin6 = (const struct sockaddr_in6 *)sa;
		memcpy(src->bytes, &sin6->sin6_addr, 16);
	}
}

static bool
isMappedIpv4(const SourceAddress *src)
{
	static const unsigned char prefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	    0xff, 0xff };

	return memcmp(src->bytes, prefix, sizeof prefix) == 0;
}

void
sourceText(const SourceAddress *src, char *buf, size_t cap)
{
	const char *ok;

	if (isMappedIpv4(src))
		ok = inet_ntop(AF_INET, src->bytes + 12, buf, (socklen_t)cap);
	else
		ok = inet_ntop(AF_INET6, src->bytes, buf, (socklen_t)cap);
	// inet_ntop fails when cap is too small; writing "?" then still leaves a terminated string in
	// buf.
	if (ok == nullptr && cap > 0)
		snprintf(buf, cap, "?");
}

static size_t
hashSource(const SourceAddress *src)
{
	uint64_t h = 14695981039346656037ULL;	/* FNV-1a */

	for (unsigned char b : src->bytes) {
		h ^= b;
		h *= 1099511628211ULL;
	}
	return (size_t)h;
}

static size_t
hashPid(pid_t pid)
{
	// Multiplying spreads consecutive pids over distant slots before the mask keeps the low bits.
	return (size_t)((uint32_t)pid * 2654435761U);
}

static bool
sameSource(const SourceAddress *a, const SourceAddress *b)
{
	return memcmp(a->bytes, b->bytes, sizeof a->bytes) == 0;
}

int
initWorkerTable(WorkerTable *t, int max_workers, int max_per_source)
{
	size_t cap = 16;

	// cap is a power of two so "& (cap - 1)" can replace a modulo, and it is at least 2 *
	// max_workers, e.g. 100 workers give 256 slots. Neither table can fill up, so every probe loop
	// reaches a free slot.
	while (cap < 2 * (size_t)max_workers)
		cap *= 2;
	t->max_workers = max_workers;
	t->max_per_source = max_per_source;
	t->live = 0;
	t->cap = cap;
	t->workers = (WorkerSlot *)calloc(cap, sizeof *t->workers);
	t->sources = (SourceSlot *)calloc(cap, sizeof *t->sources);
	// When only one allocation succeeded, both are released, since free ignores nullptr.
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

/* The slot holding src, or the free slot where it would go. */
static size_t
findSource(const WorkerTable *t, const SourceAddress *src)
{
	size_t mask = t->cap - 1;
	size_t i = hashSource(src) & mask;

	while (t->sources[i].count != 0 &&
	    !sameSource(&t->sources[i].source, src))
		i = (i + 1) & mask;
	return i;
}

static size_t
findWorker(const WorkerTable *t, pid_t pid)
{
	size_t mask = t->cap - 1;
	size_t i = hashPid(pid) & mask;

	while (t->workers[i].pid != 0 && t->workers[i].pid != pid)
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
	// For example, with cap 8, i = 2 and j = 4, an entry whose home is 3 stays, but one whose home
	// is 1 must move into 2. With the wrapped case i = 6 and j = 1, a home of 7 stays.
	if (i <= j)
		return i < home && home <= j;
	return i < home || home <= j;
}

/* Linear probing without tombstones: entries after the freed slot move up
 * when their probe sequence passes it, so every lookup stays short. */
static void
removeSource(WorkerTable *t, size_t i)
{
	size_t mask = t->cap - 1;

	for (size_t j = (i + 1) & mask; t->sources[j].count != 0;
	    j = (j + 1) & mask) {
		if (staysPut(i, j, hashSource(&t->sources[j].source) & mask))
			continue;
		// The entry fills the hole, and its old slot j becomes the hole that later entries are
		// tested against.
		t->sources[i] = t->sources[j];
		i = j;
	}
	t->sources[i].count = 0;
}

static void
removeWorker(WorkerTable *t, size_t i)
{
	size_t mask = t->cap - 1;

	for (size_t j = (i + 1) & mask; t->workers[j].pid != 0;
	    j = (j + 1) & mask) {
		if (staysPut(i, j, hashPid(t->workers[j].pid) & mask))
			continue;
		t->workers[i] = t->workers[j];
		i = j;
	}
	t->workers[i].pid = 0;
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
	// The source is looked up before removeWorker, because that call can move other entries into
	// slot w.
	size_t s = findSource(t, &t->workers[w].source);
	// A source whose count drops to zero is removed at once, so count != 0 always marks a used
	// slot.
	if (--t->sources[s].count == 0)
		removeSource(t, s);
	removeWorker(t, w);
	t->live--;
	return true;
}

int
initWaitingRoom(WaitingRoom *room, int cap)
{
	room->cap = cap;
	room->count = 0;
	room->entries = (WaitingConnection *)calloc((size_t)cap,
	    sizeof *room->entries);
	if (room->entries == nullptr) {
		errno = ENOMEM;
		return -1;
	}
	return 0;
}

void
freeWaitingRoom(WaitingRoom *room)
{
	free(room->entries);
	room->entries = nullptr;
	room->count = 0;
}

int
enterWaitingRoom(WaitingRoom *room, const WaitingConnection *c)
{
	if (room->count >= room->cap)
		return -1;
	// Appending keeps accept order, so deadlines stay non-decreasing from entries[0].
	room->entries[room->count++] = *c;
	return 0;
}

static void
takeOut(WaitingRoom *room, int i, WaitingConnection *out)
{
	*out = room->entries[i];
	// Shifting instead of swapping in the last entry keeps both the accept order and the earliest
	// deadline at index 0.
	memmove(room->entries + i, room->entries + i + 1,
	    (size_t)(room->count - i - 1) * sizeof *room->entries);
	room->count--;
}

bool
takeNextReady(WaitingRoom *room, const WorkerTable *t, WaitingConnection *out)
{
	// When the global cap is reached, no entry could start, so the scan is skipped.
	if (t->live >= t->max_workers)
		return false;
	for (int i = 0; i < room->count; i++) {
		if (mayStartWorker(t, &room->entries[i].source)) {
			takeOut(room, i, out);
			return true;
		}
	}
	return false;
}

bool
takeExpired(WaitingRoom *room, long long now_ms, WaitingConnection *out)
{
	// Only entries[0] needs checking, because it has the earliest deadline; callers repeat the
	// call to take every expired entry.
	if (room->count == 0 || room->entries[0].deadline_ms > now_ms)
		return false;
	takeOut(room, 0, out);
	return true;
}

long long
nextDeadline(const WaitingRoom *room)
{
	return room->count == 0 ? -1 : room->entries[0].deadline_ms;
}
