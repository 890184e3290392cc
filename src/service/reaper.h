#ifndef SERVICE_REAPER_H
#define SERVICE_REAPER_H

void sigchld_handler(int s);

/* Reaps ended workers from now on. Returns 0, or -1 after reporting
 * that the handler could not be installed. */
int installReaper(void);

#endif
