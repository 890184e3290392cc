#ifndef SERVICE_REAPER_H
#define SERVICE_REAPER_H

constexpr int EXIT_SIGACTION = 1;

void sigchld_handler(int s);

/* Reaps ended workers from now on; ends the process when it cannot. */
void installReaper(void);

#endif
