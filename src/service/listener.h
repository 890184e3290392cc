#ifndef SERVICE_LISTENER_H
#define SERVICE_LISTENER_H

/* Sets up the listening socket and accepts for ever; returns only the
 * status of a failed set-up. */
int runListener(void);

#endif
