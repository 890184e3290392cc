#ifndef SERVICE_LISTENER_H
#define SERVICE_LISTENER_H

#include <sys/socket.h>

constexpr char PORT_LISTEN[] = "8989";
constexpr int BACKLOG = 10;

/* Exit statuses of the listener's set-up. */
constexpr int EXIT_SIGACTION = 1;
constexpr int EXIT_GETADDRINFO = 2;
constexpr int EXIT_SOCKET = 3;
constexpr int EXIT_BIND = 4;
constexpr int EXIT_LISTEN = 5;

/* Sets up the listening socket and accepts for ever; returns only the
 * status of a failed set-up. */
int runListener(void);

void sigchld_handler(int s);
void *get_in_addr(struct sockaddr *sa);

#endif
