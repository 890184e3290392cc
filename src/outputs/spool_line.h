#ifndef OUTPUTS_SPOOL_LINE_H
#define OUTPUTS_SPOOL_LINE_H

#include <cstddef>
#include <cstdint>

#include "message/inverter_reading.h"
#include "message/message_format.h"

/*
 * One spooled reading is one line of text:
 *
 *   todo arrival=1717171717 inverterid="INV-0001" temperature=23.5 ...
 *       ... ac3_p=903 crc32=5e0c2f1a
 *
 * The first word is the line's state: "todo" until the reading is in the
 * table, then overwritten in place with "done". Then the arrival time in
 * Unix seconds, the id (see escapeForSpoolLine) and the 22 values under the
 * table's column names, in the table's units, written exactly (no
 * rounding). A reading that the database writer (--mysql-batch=) took
 * also carries its key, " key=" and 16 lower-case hex digits, after the
 * values: a drain finds by it whether the reading is stored already (see
 * batch_statement.h). The line ends with the CRC-32 (the one zlib
 * computes) of the bytes from "arrival=" up to the blank before "crc32=",
 * so that the state word can change without touching it.
 */
/* Arrival time in Unix seconds, as a worker's clock gives it; at most 10
 * digits, which lasts until the year 2286. */
typedef long long SpoolTime;
constexpr SpoolTime SPOOL_ARRIVAL_MAX = 9999999999LL;

constexpr size_t SPOOL_LINE_SIZE = 512;	/* the longest line is 442 bytes */
constexpr size_t SPOOL_STATE_LENGTH = 4;
constexpr char SPOOL_TODO[] = "todo";
constexpr char SPOOL_DONE[] = "done";

/* The line's check: CRC-32 as zlib computes it, so that a person can
 * check a line by hand. */
uint32_t spoolLineCrc(const char *p, size_t len);

/* "..." around the id, every byte below 0x20 or above 0x7E, the double
 * quote and the backslash written as \xNN: a person and a terminal see
 * exactly which bytes the id holds, and nothing in it can end the text. */
constexpr size_t SPOOL_ID_SIZE = 4 * ID_LENGTH + 3;
void escapeForSpoolLine(char *buf, size_t cap, const char *id);

/* Writes the "todo" line of a reading, line end included, with its key
 * unless key is 0. Returns its length, or -1 when cap is too small. */
int formatSpoolLine(char *buf, size_t cap, const InverterReading *r,
    SpoolTime arrival, uint64_t key = 0);

/*
 * Reads one line back, without its line end. Returns 0 with the reading,
 * its arrival time, its key (0 for a line without one, when key is not
 * nullptr) and whether it is marked "done", or -1 with a short
 * reason in *why. Only a line byte for byte as formatSpoolLine writes it
 * (in either state) is taken, so a damaged line is refused, never read as
 * another reading.
 */
int parseSpoolLine(const char *line, size_t len, InverterReading *r,
    SpoolTime *arrival, int *done, const char **why, uint64_t *key = nullptr);

#endif
