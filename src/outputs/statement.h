#ifndef OUTPUTS_STATEMENT_H
#define OUTPUTS_STATEMENT_H

#include <cstddef>

#include "message/inverter_reading.h"
#include "message/text_buffer.h"

constexpr size_t STATEMENT_SIZE = 1024;

/* The row's time when it is inserted as the reading arrives. */
constexpr char MOMENT_NOW[] = "NOW()";

/*
 * The row's time when it is inserted later: the arrival time in Unix
 * seconds, through FROM_UNIXTIME, which reads it in the connection's time
 * zone just as NOW() does, so the row looks as if stored on arrival.
 * FROM_UNIXTIME of many servers ends in January 2038 (MariaDB 10.11 gives
 * NULL past FROM_UNIXTIME_MAX, and an error inside a strict INSERT), and
 * such a line would stop every drain for ever. Later arrival times move
 * NOW() by the seconds from now to the arrival instead: the same time,
 * read with the time zone's offset of today.
 */
constexpr long long FROM_UNIXTIME_MAX = 2147483647LL;
constexpr size_t MOMENT_SIZE = 80;
void formatArrivalMoment(char *buf, size_t cap, long long arrival);

/* "INSERT INTO `vavevizevoz` (`inverterid`,`moment`,...)": the statement
 * up to its values, for one reading and for a batch alike. */
void appendInsertColumns(TextBuffer *t);

/*
 * Writes the INSERT for one reading. escaped_id is the id as the client
 * library escaped it for a string literal; moment is the SQL expression
 * for the `moment` column. Returns the statement's length.
 */
int formatStatement(char *buf, size_t cap, const InverterReading *r,
    const char *escaped_id, const char *moment);

#endif
