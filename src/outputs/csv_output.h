#ifndef OUTPUTS_CSV_OUTPUT_H
#define OUTPUTS_CSV_OUTPUT_H

#include <ctime>

#include "message/inverter_reading.h"

/* Appends the reading's record line to the CSV file at path. */
void appendCsvRecord(const char *path, const InverterReading *r,
    const struct tm *arrival);

#endif
