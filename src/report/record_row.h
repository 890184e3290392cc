#ifndef REPORT_RECORD_ROW_H
#define REPORT_RECORD_ROW_H

#include <cstddef>
#include <string>

#include "report/calendar.h"

/* What the page takes from one record line of the service's CSV file. */
struct RecordRow {
	ClockTime when;
	std::string id;
	long power;	/* ac1_p + ac2_p + ac3_p, W */
	long today;	/* p_today, hundredths of a kWh */
};

/*
 * Reads one record line, without its line end: the time
 * "YYYY-MM-DD HH:MM:SS", the id (quoted, with its double quotes doubled,
 * when it holds a comma, a double quote or a line end) and the 22 values
 * in the order of READING_FIELDS, each exactly as the service writes it.
 * Returns 0, or -1 for anything else.
 */
int parseRecordRow(const char *text, size_t len, RecordRow *row);

/* Whether text ends inside a quoted id, so that a line end in the id cut
 * it and the record goes on in the next line. */
bool insideQuotes(const std::string &text);

#endif
