#ifndef TESTS_SUPPORT_PROC_STATUS_H
#define TESTS_SUPPORT_PROC_STATUS_H

#include <sys/types.h>

#include <vector>

/* What /proc tells of a process. */

/* Child processes of pid still present, zombies included. */
std::vector<pid_t> childrenOf(pid_t pid);
int zombieChildren(pid_t pid);
/* Polls until pid has no child process left; false when the time is up. */
bool waitForNoChildren(pid_t pid, int timeout_ms);
/* The state letter of pid ('R', 'S', 'Z', ...), 0 when it is gone. */
char processState(pid_t pid);
/* Number of open descriptors of pid. */
int openDescriptors(pid_t pid);
/* Resident set size of pid in kB. */
long residentKb(pid_t pid);

#endif
