#ifndef SERVICE_LISTENER_H
#define SERVICE_LISTENER_H

#include "service/settings.h"

/* Sets up the listening socket and accepts for ever, giving each
 * connection a worker with the settings s; returns only the exit status of
 * a failed set-up. */
int runListener(const Settings *s);

#endif
