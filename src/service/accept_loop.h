#ifndef SERVICE_ACCEPT_LOOP_H
#define SERVICE_ACCEPT_LOOP_H

#include "service/settings.h"

/*
 * Connections that wait for a worker of their source, at most. As many as
 * the kernel's default accept queue holds (net.core.somaxconn): a burst
 * from one address behind NAT that the queue took, the room takes too.
 */
constexpr int WAITING_ROOM_SIZE = 4096;
/* Descriptors the listener needs beside its waiting room: its standard
 * streams, its socket, and always one more to accept a connection with,
 * if only to reset it. */
constexpr int LISTENER_DESCRIPTORS = 64;

/*
 * The waiting room that a limit of open descriptors leaves room for, at
 * most WAITING_ROOM_SIZE, at least 1. A room larger than the descriptors
 * would fill them all: accept would then fail for every address, not
 * only for the one that fills the room.
 */
int waitingRoomSizeFor(long descriptor_limit);

/*
 * Accepts on fd_server (non-blocking) and starts a worker per connection
 * with the settings s, within the caps of s->listener and with a waiting
 * room of room_size connections, until SIGTERM or SIGINT
 * (setUpSignals). Then closes fd_server, waits for the live workers and the
 * waiting connections, prints "server: stopped" and returns 0. Returns -1,
 * reported, when its tables cannot be had.
 */
int runAcceptLoop(int fd_server, const Settings *s, int room_size);

#endif
