/*
 * Holds connections that wait for their source to fall below its worker cap, in an array ordered
 * by accept; takeNextReady and takeExpired remove them, and nextDeadline gives the earliest time
 * takeExpired can succeed.
 */
#include "service/waiting_room.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
	room->entries[room->count++] = *c;
	return 0;
}

void
takeOutAt(WaitingRoom *room, int i, WaitingConnection *out)
{
	*out = room->entries[i];
	memmove(room->entries + i, room->entries + i + 1,
	    (size_t)(room->count - i - 1) * sizeof *room->entries);
	room->count--;
}

bool
takeNextReady(WaitingRoom *room, const WorkerTable *t, WaitingConnection *out)
{
	// With every worker slot in use no entry can start, so the scan is skipped.
	if (t->live >= t->max_workers)
		return false;
	for (int i = 0; i < room->count; i++) {
		// Scanning from the oldest gives first-come order: if entry 0's source is at its cap and
		// entry 1's is not, entry 1 is taken.
		if (mayStartWorker(t, &room->entries[i].source)) {
			takeOutAt(room, i, out);
			return true;
		}
	}
	return false;
}

bool
takeExpired(WaitingRoom *room, long long now_ms, WaitingConnection *out)
{
	// Only the first entry needs checking because it is due first; a caller loops to take every
	// expired one.
	if (room->count == 0 || room->entries[0].deadline_ms > now_ms)
		return false;
	takeOutAt(room, 0, out);
	return true;
}

long long
nextDeadline(const WaitingRoom *room)
{
	return room->count == 0 ? -1 : room->entries[0].deadline_ms;
}
