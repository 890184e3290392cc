#ifndef OUTPUTS_STATEMENT_H
#define OUTPUTS_STATEMENT_H

#include <cstddef>

#include "message/inverter_reading.h"

constexpr size_t STATEMENT_SIZE = 1024;

/* The row's time when it is inserted as the reading arrives. */
constexpr char MOMENT_NOW[] = "NOW()";

/*
 * Writes the INSERT for one reading. escaped_id is the id as the client
 * library escaped it for a string literal; moment is the SQL expression
 * for the `moment` column. Returns the statement's length.
 */
int formatStatement(char *buf, size_t cap, const InverterReading *r,
    const char *escaped_id, const char *moment);

#endif
