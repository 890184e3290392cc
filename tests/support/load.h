#ifndef TESTS_SUPPORT_LOAD_H
#define TESTS_SUPPORT_LOAD_H

#include <string>
#include <vector>

#include "message/inverter_reading.h"

/* n readings with the ids prefix00000, prefix00001, ... and values that
 * differ from one reading to the next, negative ones included. */
std::vector<InverterReading> distinctReadings(int n, const std::string &prefix);
/* One valid message per reading. */
std::vector<std::vector<unsigned char>> messagesFor(
    const std::vector<InverterReading> &readings);

/* Connects (from the local address source, when one is given: see
 * connectServiceFrom), sends the block and waits (at most 60 s) until the
 * worker closes the connection, which it does once its outputs have run. */
bool sendAndAwaitClose(const std::vector<unsigned char> &block,
    const std::string &source = "");

/*
 * Delivers every block over a connection of its own, with up to inFlight
 * connections open at once: each connects, sends its block and waits (at
 * most 60 s) until the worker closes. Returns how many blocks were sent
 * whole and answered by a close.
 */
int sendConcurrently(const std::vector<std::vector<unsigned char>> &blocks,
    int inFlight, const std::string &source = "");

/* Delivers the blocks one after the other, each awaited as above, with a
 * pause of gapMs between them; returns how many were delivered. */
int sendPaced(const std::vector<std::vector<unsigned char>> &blocks, int gapMs);

/* "" when csv holds exactly one intact record line per reading, in any
 * order; otherwise the first difference. */
std::string checkCsvLines(const std::string &csv,
    const std::vector<InverterReading> &readings);

#endif
