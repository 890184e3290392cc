#ifndef SERVICE_WRITER_PROCESS_H
#define SERVICE_WRITER_PROCESS_H

#include <sys/types.h>

#include "service/settings.h"

/*
 * The listener's side of the database writer (--mysql-batch=): it makes
 * the writer's local socket, starts the writer with fork, tells the
 * workers started afterwards where it is, and starts a new one, after a
 * pause that doubles up to WRITER_RESTART_MAX_S, when it ends. The
 * listener itself never connects to the database.
 */
struct WriterProcess {
	pid_t pid;		/* 0: none running */
	int fd_listen;		/* its socket while it runs, else -1 */
	long long start_ms;	/* when to start one, -1: not wanted */
	long long started_ms;
	int pause_s;		/* before the next start after an end */
};

constexpr int WRITER_RESTART_FIRST_S = 1;
constexpr int WRITER_RESTART_MAX_S = 30;

/* Wanted when the database output is on with a batch size of 1 or more. */
void initWriterProcess(WriterProcess *wp, const Settings *s, long long now_ms);
/* Starts a writer when one is due: now_ms has reached start_ms. */
void startWriterWhenDue(WriterProcess *wp, const Settings *s,
    long long now_ms);
/* Whether pid was the writer; then plans the next one. */
bool writerEnded(WriterProcess *wp, pid_t pid, int status, long long now_ms);
/* When a writer is to be started, or -1. */
long long writerDue(const WriterProcess *wp);
/* At the graceful stop, once no worker is left: SIGTERM, and wait until
 * the writer has answered what it holds and ended. */
void stopWriter(WriterProcess *wp);

#endif
