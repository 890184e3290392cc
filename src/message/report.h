#ifndef MESSAGE_REPORT_H
#define MESSAGE_REPORT_H

#include <cstdio>
#include <ctime>

#include "message/inverter_reading.h"

/* The labelled report followed by the record line. */
void printReport(FILE *out, const InverterReading *r, const struct tm *arrival);

#endif
