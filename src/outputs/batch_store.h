#ifndef OUTPUTS_BATCH_STORE_H
#define OUTPUTS_BATCH_STORE_H

#include <mysql.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "error_text.h"
#include "outputs/database_output.h"
#include "outputs/spool.h"

/* The database writer's one connection and what it carries over from one
 * batch to the next. */
struct WriterDb {
	const DatabaseSettings *db;
	MYSQL *conn;		/* nullptr until a batch or a drain needs one */
	/* keys of batches whose workers all heard "stored": nobody holds a
	 * copy of their readings, so their markers go with the next batch */
	std::vector<uint64_t> answered;
	char error[2 * ERROR_TEXT_SIZE];	/* why the last call failed */
};

/* Connects when there is no connection. 0, or -1 with w->error. */
int openWriterConnection(WriterDb *w);
void closeWriterConnection(WriterDb *w);

/*
 * Stores n readings in one transaction: one multi-row INSERT (in pieces of
 * at most about a megabyte, far below any server's packet limit), the
 * batch's marker, and the markers of earlier answered batches deleted.
 * Returns 0 once the server confirmed the COMMIT, or once a lookup on a
 * new connection found the marker of a batch whose COMMIT answer was
 * lost. Otherwise -1 with w->error; the readings are then not
 * stored, or stored with their marker. A connection that broke, or one
 * that had been idle and failed, gets one more try on a new connection.
 */
int storeBatch(WriterDb *w, const SpoolEntry *e, int n);

/*
 * Stores one reading with its marker in one transaction, unless its key
 * is in a marker already. 0 when the reading is in the table now (or was
 * before), -1 with why. On a Galera node the caller sets wsrep_sync_wait,
 * so that the lookup sees what other nodes committed.
 */
int storeKeyedReading(MYSQL *conn, const InverterReading *r,
    const char *moment, uint64_t key, char *why, size_t cap);

/* Deletes the markers that no lookup can need any more; see
 * batch_statement.h. Errors are reported. */
void sweepMarkers(WriterDb *w);

#endif
