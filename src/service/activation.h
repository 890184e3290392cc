#ifndef SERVICE_ACTIVATION_H
#define SERVICE_ACTIVATION_H

/* The first descriptor a service manager passes (systemd's protocol). */
constexpr int ACTIVATION_FD = 3;

/*
 * Whether the service was started with a listening socket passed in:
 * LISTEN_PID names this process and LISTEN_FDS is set. Returns 1 with the
 * socket in *fd, 0 when nothing was passed, or -1,
 * reported, when what was passed is not one listening TCP socket. The
 * variables are removed either way, as they are meant for this process
 * alone.
 */
int activatedSocket(int *fd);

#endif
