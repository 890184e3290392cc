#ifndef OUTPUTS_SPOOL_H
#define OUTPUTS_SPOOL_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "message/inverter_reading.h"
#include "outputs/spool_line.h"

/*
 * The spool file keeps readings whose INSERT failed until a later worker
 * stores them. Any number of workers append to it at once; one at a time
 * drains it. Both take advisory locks on the file itself, open file
 * description locks, which end with the descriptor, so that a worker that
 * dies holds nothing. Each lock covers one byte, and the two are apart:
 *
 *   DRAIN byte  exclusive, never waited for: the one drainer.
 *   APPEND byte shared by every appender from before its write until its
 *               line is durable; exclusive, never waited for, by the
 *               drainer only to cut the file, so that no line can land in
 *               a part that is being cut.
 *
 * The drainer keeps its progress in the file: each stored line's first
 * word is overwritten with "done" in place, so a drainer that dies leaves
 * the next one to go on at the first "todo" line. When every line up to
 * the end is done (or damaged, and reported), the file is cut to length 0.
 *
 * No line is lost. An appender writes its whole line with one write at
 * the file's end (O_APPEND), so the lines of appenders at work together
 * never mix. The drainer cuts the file only under the append lock, and
 * only when the file still ends where the drainer has read up to: every
 * byte cut is then a line it saw marked, a "done" line or a damaged line.
 * A line appended later lands at the end of the cut file. The file is cut,
 * never replaced by another, so no appender can hold a descriptor to a
 * file that the next drain does not read.
 *
 * No line is stored twice, but for one case. A line is marked only once
 * the server has confirmed its INSERT, and the mark is durable before the
 * next INSERT is sent. When the server committed an INSERT whose answer
 * never reached the drainer (the connection broke, the worker died), the
 * line is still "todo", and that one reading is stored again.
 *
 * No damaged line becomes a row: each line carries a check sum (see
 * spool_line.h). At the end of the file, bytes without a line end are a
 * line being written, while an appender holds the append lock, or a line
 * torn by a power loss or a full disk: only then, seen under the append
 * lock, are they reported and cut off. An appender that finds the file
 * not ending in a line end starts its line with one, so a torn line never
 * swallows the next.
 */

/*
 * Appends the reading's line in one write to a descriptor opened for
 * appending, and makes it durable before returning 0. Returns -1 with
 * the reason (an operation and the system's error text) in why; prints
 * nothing (spoolAndReport in database_spool.h tells the outcome).
 */
int appendToSpoolFile(const char *path, const InverterReading *r,
    SpoolTime arrival, char *why, size_t whylen, uint64_t key = 0);

/* A reading with its arrival time and its key (0: none). */
struct SpoolEntry {
	InverterReading reading;
	SpoolTime arrival;
	uint64_t key;
};

/* The same for n readings at once: all their lines in one write, made
 * durable with one fdatasync. */
int appendBatchToSpoolFile(const char *path, const SpoolEntry *e, int n,
    char *why, size_t whylen);

/* 1 when the spool file holds anything, else 0; one stat call, so that a
 * worker whose INSERT succeeded pays next to nothing when nothing waits. */
int spoolHasContent(const char *path);

/* One drain; the fields are the drain's own. */
struct SpoolDrain {
	const char *path;
	int fd;
	off_t pos;		/* where the next line starts */
	off_t taken;		/* start of the line last handed out, or -1 */
	int kept;		/* a line handed out was left unmarked */
};

/*
 * Takes the drain over. Returns 1 when this worker drains now; 0 when the
 * spool is empty, missing or being drained by another worker; -1 when it
 * cannot be opened or locked (reported on standard error).
 */
int beginDrain(SpoolDrain *d, const char *path);

/*
 * Hands out the next "todo" line's reading, arrival time and key (when key
 * is not nullptr; 0 for a line without one): 1. Skips
 * "done" lines, and reports and skips damaged lines. At the end, cuts the
 * file to length 0 when no appender is busy and every line handed out was
 * marked, and returns 0. A line handed out must be marked with markStored
 * before the next call, or the drain ended.
 */
int nextSpooled(SpoolDrain *d, InverterReading *r, SpoolTime *arrival,
    uint64_t *key = nullptr);

/* Marks the line last handed out as stored, durably; 0, or -1 (reported). */
int markStored(SpoolDrain *d);

/* Lets the lock go and closes the file. */
void endDrain(SpoolDrain *d);

#endif
