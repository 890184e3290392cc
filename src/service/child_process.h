#ifndef SERVICE_CHILD_PROCESS_H
#define SERVICE_CHILD_PROCESS_H

#include "service/settings.h"

/* How long a peer may take, from the accept on, to deliver its message. */
constexpr int RECEIVE_TIMEOUT_MS = 60 * 1000;

/*
 * A worker's whole life, from the fork on: receives one message on
 * fd_client, waiting at most timeout_ms (what is left of
 * RECEIVE_TIMEOUT_MS since the accept), handles it and ends the process.
 */
[[noreturn]] void doChildProcess(const Settings *s, int fd_client,
    long timeout_ms);

#endif
