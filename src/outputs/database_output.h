#ifndef OUTPUTS_DATABASE_OUTPUT_H
#define OUTPUTS_DATABASE_OUTPUT_H

#include "message/inverter_reading.h"

/* Inserts the reading as one row of `vavevizevoz` over a connection of its own. */
void storeDatabaseRecord(const InverterReading *r);

#endif
