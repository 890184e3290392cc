#include "service/listener.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "exit_status.h"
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
	/* short of this the waiting room fills only to the limit: accept then
	 * fails with EMFILE and pauses until descriptors are free again */
	raiseDescriptorLimit(WAITING_ROOM_SIZE + LISTENER_DESCRIPTORS +
	    (s->listener.proxy_from.count > 0 ? PROXY_WAIT_SIZE : 0));

	if ((status = startMetricsServer(s, fd_server)) != 0) {
		close(fd_server);
		return status;
	}

	puts("server: waiting for connections...");
	fflush(stdout);
	status = runAcceptLoop(fd_server, s) == -1 ? EXIT_NO_MEMORY : 0;
	stopMetricsServer();
	return status;
}
