#ifndef TESTS_SUPPORT_MESSAGES_H
#define TESTS_SUPPORT_MESSAGES_H

#include <ctime>
#include <string>
#include <vector>

#include "message/inverter_reading.h"

/* A reading with a distinct value in every field. */
InverterReading sampleReading(void);
/* r with the id id, its bytes as they are (NUL excepted), cut to the 16
 * an id holds. */
InverterReading withId(InverterReading r, const std::string &id);
/* sampleReading with the id id. */
InverterReading readingWithId(const std::string &id);
/* The extremes, each with an id of the full 16 characters: every field at
 * the value whose text is longest (the most negative; E-Today, unsigned,
 * at its largest), which gives the longest record line and statement; and
 * every field at its largest value. */
InverterReading longestReading(void);
InverterReading highestReading(void);
/* A valid 143-byte message for r, padded with zero bytes to length. */
std::vector<unsigned char> messageFor(const InverterReading &r,
    size_t length = 143);
/* The record line that r gives at the given timestamp text. */
std::string recordLineFor(const InverterReading &r, const std::string &stamp);

/* The console texts the service prints for a block and for a reading. */
std::string hexDumpText(const std::vector<unsigned char> &bytes);
std::string reportText(const InverterReading &r, const std::string &stamp);
/* The timestamp text of t in UTC, the zone the tests run the service in. */
std::string utcStamp(time_t t);
/* The timestamp of the first "Time    : " line in console text, or "". */
std::string reportStamp(const std::string &console);

#endif
