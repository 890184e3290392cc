#ifndef SERVICE_WORKER_H
#define SERVICE_WORKER_H

#include "service/settings.h"

/* How long a peer may take, from the accept on, to deliver its message. */
constexpr int RECEIVE_TIMEOUT_MS = 60 * 1000;

/* Receives one message on fd_client, handles it and ends the process. */
[[noreturn]] void doChildProcess(const Settings *s, int fd_client);

#endif
