#ifndef SERVICE_CHECK_H
#define SERVICE_CHECK_H

#include "service/settings.h"

/*
 * --check: with the options the service would run with, checks each output
 * that is on and the listening port, one line each, and stores nothing.
 * Returns 0 when every check passed, or EXIT_CHECK.
 */
int runChecks(const Settings *s);

#endif
