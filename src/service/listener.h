#ifndef SERVICE_LISTENER_H
#define SERVICE_LISTENER_H

#include <sys/socket.h>

constexpr char PORT_LISTEN[] = "8989";
/*
 * The kernel's largest listen queue. A queue of 10 overflows in any burst;
 * the kernel then falls back to SYN cookies, under which a peer that sends
 * its message in several segments, or sends and closes at once, can be
 * reset or lose its bytes.
 */
constexpr int BACKLOG = SOMAXCONN;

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
