#ifndef OUTPUTS_DATABASE_WRITER_H
#define OUTPUTS_DATABASE_WRITER_H

#include <signal.h>

#include "outputs/database_output.h"

/*
 * The database writer of --mysql-batch=N: one process that holds the one
 * database connection of the instance. It accepts the workers' local
 * connections on fd_listen, and whenever readings wait, sends up to N of
 * them (all that wait, when fewer) as one transaction and answers each
 * worker; no timer holds a batch back, so batches grow only while the
 * previous one commits. A batch that fails goes to the spool file in one
 * write, when there is one. The writer drains the spool after each
 * stored batch and on a timer of its own. Each batch's size and time go
 * into the metrics' histograms before its workers are answered. It ends
 * after *stop is set, once the readings it received are answered.
 */
[[noreturn]] void runDatabaseWriter(const DatabaseSettings *db, int batch,
    const char *spool, int fd_listen, volatile sig_atomic_t *stop);

/* The drain timer: how soon a spool is looked at again after a drain that
 * failed doubles from the first to the last value. */
constexpr int DRAIN_RETRY_FIRST_S = 1;
constexpr int DRAIN_RETRY_MAX_S = 30;

#endif
