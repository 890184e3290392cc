#ifndef SERVICE_REAPER_H
#define SERVICE_REAPER_H

/*
 * A SIGCHLD handler that reaps every ended child: the benchmark's fork
 * floor reaps its workers so. The service itself reaps in its accept loop
 * (accept_loop.cpp), which must know which worker ended.
 */
void sigchld_handler(int s);

/* Reaps ended workers from now on. Returns 0, or -1 after reporting
 * that the handler could not be installed. */
int installReaper(void);

#endif
