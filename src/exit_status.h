#ifndef EXIT_STATUS_H
#define EXIT_STATUS_H

/*
 * The exit statuses of the service, as its manual page lists them.
 * The listener ends only with one of the start-up failures, --check with 0
 * or EXIT_CHECK; a worker ends
 * with EXIT_WORKER_DONE whatever became of its message, or EXIT_RECEIVE.
 */
constexpr int EXIT_WORKER_DONE = 0;
/* The signal dispositions and mask or the standard descriptors cannot be
 * set up. */
constexpr int EXIT_PROCESS_SETUP = 1;
/* The listener's worker table or waiting room cannot be allocated. */
constexpr int EXIT_NO_MEMORY = 1;
constexpr int EXIT_RECEIVE = 1;		/* a worker's receive failed or timed out */
constexpr int EXIT_GETADDRINFO = 2;	/* the wildcard address cannot be resolved */
constexpr int EXIT_SOCKET = 3;		/* the socket cannot be created */
/* The bind failed, or the socket option that the bind depends on
 * (SO_REUSEADDR) could not be set. */
constexpr int EXIT_BIND = 4;
constexpr int EXIT_LISTEN = 5;		/* the listen failed */
constexpr int EXIT_BAD_OPTION = 6;	/* an option value cannot be taken as it stands */
constexpr int EXIT_CHECK = 7;		/* --check found an output or the port unusable */

#endif
