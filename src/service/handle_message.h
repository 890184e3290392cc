#ifndef SERVICE_HANDLE_MESSAGE_H
#define SERVICE_HANDLE_MESSAGE_H

#include "service/settings.h"

/*
 * A worker's one step after its receive: takes the arrival time, refuses a
 * block that is too short or has the wrong header, prints the hex dump,
 * decodes the reading and runs the outputs the settings turn on, in the
 * order console, CSV file, database; each runs whatever became of the one
 * before it.
 */
void handleMessage(const Settings *s, const unsigned char *message,
    int length);

#endif
