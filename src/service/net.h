#ifndef SERVICE_NET_H
#define SERVICE_NET_H

#include <sys/socket.h>

#include <cstddef>

constexpr char PORT_LISTEN[] = "8989";
/*
 * The kernel's largest listen queue. A queue of 10 overflows in any burst;
 * the kernel then falls back to SYN cookies, under which a peer that sends
 * its message in several segments, or sends and closes at once, can be
 * reset or lose its bytes.
 */
constexpr int BACKLOG = SOMAXCONN;

/*
 * Opens the listening socket for PORT_LISTEN and prints
 * "Socket opened N". With an empty address it listens on every local
 * address, IPv6 and IPv4 on one socket (IPv4 alone where the system has no
 * IPv6); otherwise on the first address the resolver gives for address
 * (a literal or a host name), and on that one only. Returns 0 with the
 * descriptor in *fd, or the exit status (exit_status.h) of the step that
 * failed, reported, with nothing left open.
 */
int openListener(const char *address, int *fd);

/* Whether openListener's bind would succeed now, found by binding and
 * closing again. Returns 0, or -1 with the failed call and its reason in
 * why. */
int checkListenPort(const char *address, char *why, size_t whylen);

/*
 * Opens a listening socket on port of address (not empty: the resolver's
 * first answer), quietly. Returns 0 with the descriptor in *fd, or the
 * exit status of the step that failed with the call and its reason in
 * why, nothing left open.
 */
int openPortListener(const char *address, const char *port, int backlog,
    int *fd, char *why, size_t whylen);

#endif
