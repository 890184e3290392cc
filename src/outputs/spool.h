#ifndef OUTPUTS_SPOOL_H
#define OUTPUTS_SPOOL_H

#include <sys/types.h>

#include <cstddef>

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
 */

/*
 * Appends the reading's line in one write to a descriptor opened for
 * appending, and makes it durable before returning 0. Returns -1 with
 * the reason (an operation and the system's error text) in why.
 */
int spoolReading(const char *path, const InverterReading *r,
    SpoolTime arrival, char *why, size_t whylen);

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
	int marked;		/* lines marked done since the last sync */
};

/*
 * Takes the drain over. Returns 1 when this worker drains now; 0 when the
 * spool is empty, missing or being drained by another worker; -1 when it
 * cannot be opened or locked (reported on standard error).
 */
int beginDrain(SpoolDrain *d, const char *path);

/*
 * Hands out the next "todo" line's reading and arrival time: 1. Skips
 * "done" lines, and reports and skips damaged lines. At the end, cuts the
 * file to length 0 when no appender is busy and every line handed out was
 * marked, and returns 0. A line handed out must be marked with markStored
 * before the next call, or the drain ended.
 */
int nextSpooled(SpoolDrain *d, InverterReading *r, SpoolTime *arrival);

/* Marks the line last handed out as stored; 0, or -1 (reported). */
int markStored(SpoolDrain *d);

/* Makes the marks durable, lets the lock go and closes the file. */
void endDrain(SpoolDrain *d);

#endif
