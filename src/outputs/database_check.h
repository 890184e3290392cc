#ifndef OUTPUTS_DATABASE_CHECK_H
#define OUTPUTS_DATABASE_CHECK_H

#include <cstddef>

#include "outputs/database_output.h"

/* Connects to db and inserts a reading that is rolled back. Returns 0, or
 * -1 with the reason in why; 0 with a note in why when the table cannot
 * roll back and the check stored no row to prove it. */
int checkDatabaseOutput(const DatabaseSettings *db, char *why, size_t whylen);

/* For the database writer: inserts, looks up and deletes a marker in a
 * transaction that is rolled back. Returns 0, or -1 with why. */
int checkMarkerTable(const DatabaseSettings *db, char *why, size_t cap);

#endif
