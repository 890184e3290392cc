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
 */
constexpr size_t MOMENT_SIZE = 40;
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
