#ifndef OUTPUTS_DATABASE_CHECK_H
#define OUTPUTS_DATABASE_CHECK_H

#include <cstddef>

#include "outputs/database_output.h"

/* Connects to db and inserts a reading that is rolled back. Returns 0, or
 * -1 with the reason in why. */
int checkDatabaseOutput(const DatabaseSettings *db, char *why, size_t whylen);

#endif
