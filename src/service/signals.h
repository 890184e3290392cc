#ifndef SERVICE_SIGNALS_H
#define SERVICE_SIGNALS_H

#include <signal.h>

/* Set by the handlers, read and cleared by the accept loop. */
extern volatile sig_atomic_t child_ended;
extern volatile sig_atomic_t stop_requested;

/*
 * Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
 * that no socket ever becomes standard output. Returns 0, or -1 reported.
 */
int openStandardDescriptors(void);

/*
 * Sets every disposition the listener relies on, whatever it inherited:
 * SIGPIPE ignored (a console whose reader went away is a failed write, not
 * the end), SIGCHLD, SIGTERM and SIGINT caught. Then sets the signal mask
 * to block exactly these three, which the accept loop takes only while it
 * waits in ppoll. Workers keep them blocked for their whole life: a stop
 * signal, even one sent to the whole process group (a terminal's Ctrl-C),
 * never ends a worker in the middle of its message. Returns 0, or -1
 * reported.
 */
int setUpSignals(void);

#endif
