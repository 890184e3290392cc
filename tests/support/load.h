#ifndef TESTS_SUPPORT_LOAD_H
#define TESTS_SUPPORT_LOAD_H

#include <string>
#include <vector>

#include "message/inverter_reading.h"

/* n readings with the ids prefix00000, prefix00001, ... and values that
 * differ from one reading to the next, negative ones included. */
std::vector<InverterReading> distinctReadings(int n, const std::string &prefix);
/* The readings of a, then those of b. */
std::vector<InverterReading> joined(std::vector<InverterReading> a,
    const std::vector<InverterReading> &b);
/* One valid message per reading. */
std::vector<std::vector<unsigned char>> messagesFor(
    const std::vector<InverterReading> &readings);

/* "" when csv holds exactly one intact record line per reading, in any
 * order; otherwise the first difference. */
std::string checkCsvLines(const std::string &csv,
    const std::vector<InverterReading> &readings);

#endif
