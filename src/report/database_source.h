#ifndef REPORT_DATABASE_SOURCE_H
#define REPORT_DATABASE_SOURCE_H

#include <cstddef>

#include "report/report_data.h"
#include "report/report_options.h"

/*
 * Reads the day's readings and the energy of the days shown from the
 * table `vavevizevoz`, through its index on (inverterid, moment) only:
 * the newest reading of each inverter, then per inverter the last counter
 * of each day shown and the rows of the day. Without a day given, the day
 * is that of the newest reading (today, by the local clock, when the table
 * is empty). Returns 0, REPORT_EXIT_CONNECT or REPORT_EXIT_TABLE with the
 * reason in error.
 */
int readDatabaseReport(const ReportOptions *o, ReportData *data,
    char *error, size_t errorlen);

#endif
