#include "service/writer_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "outputs/database_writer.h"
#include "outputs/writer_handoff.h"
#include "service/signals.h"

void
initWriterProcess(WriterProcess *wp, const Settings *s, long long now_ms)
{
	wp->pid = 0;
	wp->fd_listen = -1;
	wp->started_ms = 0;
	wp->pause_s = WRITER_RESTART_FIRST_S;
	wp->start_ms = s->mysql_enabled && s->db.mysql_batch > 0 ? now_ms : -1;
}

long long
writerDue(const WriterProcess *wp)
{
	return wp->pid == 0 ? wp->start_ms : -1;
}

/* A socket under a name the kernel picks in the abstract namespace:
 * nothing on disk, and no name another instance could hold. */
static int
openWriterSocket(WriterAddress *a)
{
	struct sockaddr_un addr;
	socklen_t len = sizeof(sa_family_t);
	int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);

	if (fd == -1) {
		perror("database writer: socket");
		return -1;
	}
	memset(&addr, 0, sizeof addr);
	addr.sun_family = AF_UNIX;
	if (bind(fd, (struct sockaddr *)&addr, len) == -1 ||
	    listen(fd, SOMAXCONN) == -1) {
		perror("database writer: bind");
		close(fd);
		return -1;
	}
	a->len = sizeof a->addr;
	if (getsockname(fd, (struct sockaddr *)&a->addr, &a->len) == -1 ||
	    fcntl(fd, F_SETFL, O_NONBLOCK) == -1) {
		perror("database writer: getsockname");
		close(fd);
		return -1;
	}
	return fd;
}

static void
planStart(WriterProcess *wp, long long now_ms)
{
	wp->start_ms = now_ms + wp->pause_s * 1000LL;
	wp->pause_s *= 2;
	if (wp->pause_s > WRITER_RESTART_MAX_S)
		wp->pause_s = WRITER_RESTART_MAX_S;
}

void
startWriterWhenDue(WriterProcess *wp, const Settings *s, long long now_ms)
{
	WriterAddress a;

	if (wp->pid != 0 || wp->start_ms == -1 || now_ms < wp->start_ms)
		return;
	int fd = openWriterSocket(&a);
	if (fd == -1) {
		planStart(wp, now_ms);
		return;
	}
	fflush(stdout);
	pid_t listener = getpid();
	pid_t pid = fork();
	if (pid == 0) {
		/* a listener that dies without its stop leaves no writer
		 * behind holding the database connection */
		if (prctl(PR_SET_PDEATHSIG, SIGTERM) == -1 ||
		    getppid() != listener)
			_exit(0);
		/* the writer holds its socket and standard I/O, nothing of
		 * the listener's */
		if (fd > 3)
			close_range(3, (unsigned)fd - 1, 0);
		close_range((unsigned)fd + 1, ~0U, 0);
		runDatabaseWriter(&s->db, s->db.mysql_batch,
		    s->spool_enabled ? s->spoolfile : nullptr, fd,
		    &stop_requested);
	}
	if (pid == -1) {
		perror("database writer: fork");
		close(fd);
		planStart(wp, now_ms);
		return;
	}
	wp->pid = pid;
	wp->fd_listen = fd;
	wp->started_ms = now_ms;
	setWriterAddress(&a);
}

bool
writerEnded(WriterProcess *wp, pid_t pid, int status, long long now_ms)
{
	WriterAddress none;

	if (wp->pid == 0 || pid != wp->pid)
		return false;
	/* from now on workers find no writer and spool at once; those
	 * still queued on the socket are turned away by its close */
	memset(&none, 0, sizeof none);
	setWriterAddress(&none);
	close(wp->fd_listen);
	wp->fd_listen = -1;
	wp->pid = 0;
	/* one that ran a good while starts again after the shortest pause */
	if (now_ms - wp->started_ms > 60 * 1000)
		wp->pause_s = WRITER_RESTART_FIRST_S;
	fflush(stdout);
	if (WIFSIGNALED(status))
		fprintf(stderr, "database writer ended by signal %d; the next "
		    "starts in %d s\n", WTERMSIG(status), wp->pause_s);
	else
		fprintf(stderr, "database writer ended with status %d; the "
		    "next starts in %d s\n", WEXITSTATUS(status), wp->pause_s);
	planStart(wp, now_ms);
	return true;
}

void
stopWriter(WriterProcess *wp)
{
	int status;

	wp->start_ms = -1;
	if (wp->pid == 0)
		return;
	if (kill(wp->pid, SIGTERM) == -1)
		perror("database writer: kill");
	while (waitpid(wp->pid, &status, 0) == -1 && errno == EINTR)
		;
	close(wp->fd_listen);
	wp->fd_listen = -1;
	wp->pid = 0;
}
