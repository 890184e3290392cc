#ifndef OUTPUTS_DATABASE_OUTPUT_H
#define OUTPUTS_DATABASE_OUTPUT_H

#include "message/inverter_reading.h"

/*
 * Sets up the client library once, in the listener, so that every worker
 * inherits it instead of repeating it in its own mysql_init.
 */
void prepareDatabaseOutput(void);

/* Inserts the reading as one row of `vavevizevoz` over a connection of its own. */
void storeDatabaseRecord(const InverterReading *r);

#endif
