#ifndef OUTPUTS_SPOOL_COUNT_H
#define OUTPUTS_SPOOL_COUNT_H

/*
 * The readings that wait in the spool file at path: its whole lines that
 * begin with "todo ". Reads the file through once, without a lock, so
 * a line being written or a drain at work may make it one off for that
 * moment. 0 when the file does not exist; -1 when it cannot be read.
 */
long long countSpooled(const char *path);

#endif
