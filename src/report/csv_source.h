#ifndef REPORT_CSV_SOURCE_H
#define REPORT_CSV_SOURCE_H

#include <cstddef>

#include "report/report_data.h"

/*
 * Reads the day's readings and the energy of the days shown from the
 * service's CSV file. Without a day given, the day is that of the file's
 * newest reading (and today, by the local clock, when it has none): the
 * file is then read twice. Only the readings of the days shown are kept.
 * Lines that are not record lines are skipped and counted in *skipped
 * (a last line without its line end is still being written and is left
 * alone). Returns 0, or -1 with "PATH: reason" in error.
 */
int readCsvReport(const char *path, bool day_given, long day,
    ReportData *data, long *skipped, char *error, size_t errorlen);

#endif
