/*
 * Brings up the service. It takes the socket from the service manager or opens its own, makes it
 * non-blocking, and raises the descriptor limit to size the waiting room. It then starts the
 * metrics server and runs the accept loop until a stop signal. The metrics server is stopped after
 * the loop, whatever the loop returned.
 */
#include "service/listener.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "exit_status.h"
#include "message/console_lines.h"
#include "service/accept_loop.h"
#include "service/activation.h"
#include "service/descriptor_limit.h"
#include "service/metrics_server.h"
#include "service/net.h"
#include "service/proxy_read.h"
#include "service/settings.h"

/* The accepts run until the queue is empty, then wait in ppoll. */
static int
setNonBlocking(int fd)
{
	int flags = fcntl(fd, F_GETFL);

	if (flags == -1 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) {
		perror("fcntl");
		return -1;
	}
	return 0;
}

int
runListener(const Settings *s)
{
	int fd_server, status;

	switch (activatedSocket(&fd_server)) {
	case -1:
		return EXIT_SOCKET;
	case 1:
		/* the service manager's socket: its address, queue and options */
		printf("Socket activated %d\n", fd_server);
		break;
	default:
		if ((status = openListener(s->listener.listen_address, &fd_server)) != 0)
			return status;
	}
	if (setNonBlocking(fd_server) == -1)
		return EXIT_SOCKET;
	/* connections waiting for a balancer's header hold descriptors too */
	long proxied = s->listener.proxy_from.count > 0 ? PROXY_WAIT_SIZE : 0;
	// Without balancers, 4160 are wanted; a hard limit of 1024 yields 1024, and the warning below
	// asks for 4160.
	long limit = raiseDescriptorLimit(WAITING_ROOM_SIZE +
	    LISTENER_DESCRIPTORS + proxied);
	// Descriptors kept for proxied connections are taken off first, so the room is sized from what
	// remains. A failed lookup stays -1.
	int room = waitingRoomSizeFor(limit == -1 ? -1 : limit - proxied);
	if (room < WAITING_ROOM_SIZE)
		fprintf(stderr, "server: the limit of %ld open files leaves room "
		    "for %d connections waiting for a worker, not %d; raise it "
		    "to %ld (LimitNOFILE=)\n", limit, room, WAITING_ROOM_SIZE,
		    WAITING_ROOM_SIZE + LISTENER_DESCRIPTORS + proxied);

	// The accept loop, which would close the socket, never runs here, so it is closed before
	// returning.
	if ((status = startMetricsServer(s, fd_server)) != 0) {
		close(fd_server);
		return status;
	}

	puts("server: waiting for connections...");
	fflush(stdout);
	bufferWholeLines(stdout);
	// -1 means the loop could not get its tables, which maps to EXIT_NO_MEMORY.
	status = runAcceptLoop(fd_server, s, room) == -1 ? EXIT_NO_MEMORY : 0;
	stopMetricsServer();
	return status;
}
