#ifndef SERVICE_ACCEPT_LOOP_H
#define SERVICE_ACCEPT_LOOP_H

#include "service/settings.h"

/*
 * Connections that wait for a worker of their source, at most. As many as
 * the kernel's default accept queue holds (net.core.somaxconn): a burst
 * from one address behind NAT that the queue took, the room takes too.
 */
constexpr int WAITING_ROOM_SIZE = 4096;
/* Descriptors the listener needs beside its waiting room. */
constexpr int LISTENER_DESCRIPTORS = 64;

/*
 * Accepts on fd_server (non-blocking) and starts a worker per connection
 * with the settings s, within the caps of s->listener, until SIGTERM or SIGINT
 * (setUpSignals). Then closes fd_server, waits for the live workers and the
 * waiting connections, prints "server: stopped" and returns 0. Returns -1,
 * reported, when its tables cannot be had.
 */
int runAcceptLoop(int fd_server, const Settings *s);

#endif
