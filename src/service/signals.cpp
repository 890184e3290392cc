#include "service/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

volatile sig_atomic_t child_ended;
volatile sig_atomic_t stop_requested;

int
openStandardDescriptors(void)
{
	for (int fd = 0; fd <= 2; fd++) {
		if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
			continue;
		/* the lowest free number: fd itself, as those below are open */
		int null = open("/dev/null", O_RDWR);
		if (null == -1) {
			perror("/dev/null");
			return -1;
		}
		if (null != fd) {
			fprintf(stderr, "/dev/null: opened as %d, not %d\n",
			    null, fd);
			return -1;
		}
	}
	return 0;
}

static void
noteChild(int s)
{
	(void)s;
	child_ended = 1;
}

static void
noteStop(int s)
{
	(void)s;
	stop_requested = 1;
}

static int
setDisposition(int sig, void (*handler)(int), int flags)
{
	struct sigaction sa;

	memset(&sa, 0, sizeof sa);
	sa.sa_handler = handler;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = flags;
	if (sigaction(sig, &sa, nullptr) == -1) {
		perror("sigaction");
		return -1;
	}
	return 0;
}

int
setUpSignals(void)
{
	sigset_t caught;

	/*
	 * The handlers only note what happened: the accept loop does the
	 * reaping, since it must know which worker ended. SA_RESTART keeps
	 * any other call from failing with EINTR.
	 */
	if (setDisposition(SIGPIPE, SIG_IGN, 0) == -1 ||
	    setDisposition(SIGCHLD, noteChild, SA_RESTART | SA_NOCLDSTOP) == -1 ||
	    setDisposition(SIGTERM, noteStop, SA_RESTART) == -1 ||
	    setDisposition(SIGINT, noteStop, SA_RESTART) == -1)
		return -1;

	/* a mask inherited from the parent would keep workers unreaped */
	sigemptyset(&caught);
	sigaddset(&caught, SIGCHLD);
	sigaddset(&caught, SIGTERM);
	sigaddset(&caught, SIGINT);
	if (sigprocmask(SIG_SETMASK, &caught, nullptr) == -1) {
		perror("sigprocmask");
		return -1;
	}
	return 0;
}
