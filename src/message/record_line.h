#ifndef MESSAGE_RECORD_LINE_H
#define MESSAGE_RECORD_LINE_H

#include <cstddef>
#include <ctime>

#include "message/inverter_reading.h"

/* Room for the longest record line, an id quoted in full included. */
constexpr size_t RECORD_LINE_SIZE = 512;
constexpr size_t TIMESTAMP_SIZE = 26;

void formatTimestamp(char *buf, size_t cap, const struct tm *arrival);

/* Writes the 24-field record line, line end included; returns its length. */
int formatRecordLine(char *buf, size_t cap, const InverterReading *r,
    const struct tm *arrival);
/* The same with id_text in place of the reading's id (the console's form
 * of it, see console_text.h). */
int formatRecordLineWithId(char *buf, size_t cap, const InverterReading *r,
    const char *id_text, const struct tm *arrival);

#endif
