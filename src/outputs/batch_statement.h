#ifndef OUTPUTS_BATCH_STATEMENT_H
#define OUTPUTS_BATCH_STATEMENT_H

#include <cstddef>
#include <cstdint>

#include "message/inverter_reading.h"
#include "message/text_buffer.h"

/*
 * The statements of the database writer (--mysql-batch=): many readings
 * in one INSERT, and the marker table that makes a batch's commit
 * checkable after its answer was lost.
 *
 * Each reading handed to the writer has a key of its own, a random
 * 64-bit number other than 0. The transaction that stores a batch also
 * inserts one row into `vavevizevoz_stored`: the batch's key (its first
 * reading's) as primary key, and the keys of all its readings as a list
 * "k1,k2,...". A reading is in `vavevizevoz` exactly when its key is in
 * such a list. One row per batch rather than per reading: each marker row
 * costs the server about as much as a reading's, and a batch's marker is
 * deleted again with the next batch.
 */
constexpr char MARKER_TABLE[] = "vavevizevoz_stored";

/* What one row of the INSERT takes at most: the values' texts, the id
 * escaped (each byte may become two), the moment and the punctuation. */
constexpr size_t BATCH_ROW_SIZE = 1024;

/* The start of the multi-row INSERT, up to and including "VALUES ". */
void appendBatchInsertHead(TextBuffer *t);
/* One row's values in parentheses: escaped_id is the id as the client
 * library escaped it for a string literal, moment the SQL expression for
 * `moment`. A comma goes before every row but the first (first = true). */
void appendBatchRow(TextBuffer *t, bool first, const InverterReading *r,
    const char *escaped_id, const char *moment);

/* "INSERT INTO `vavevizevoz_stored` (`batch_key`,`reading_keys`) VALUES
 * (k1,'k1,k2')": the marker of the batch of the n readings with these
 * keys, whose first key is the batch's */
void appendMarkerInsert(TextBuffer *t, const uint64_t *keys, int n);
/* "SELECT 1 FROM `vavevizevoz_stored` WHERE `batch_key`=k": whether the
 * batch with this key was stored */
void appendBatchLookup(TextBuffer *t, uint64_t batch_key);
/* "SELECT 1 FROM `vavevizevoz_stored` WHERE
 * FIND_IN_SET('k',`reading_keys`) LIMIT 1 LOCK IN SHARE MODE": whether
 * the reading with this key was stored, in whatever batch; a locking
 * read, which waits for a batch still being committed. The search reads
 * every marker, which is cheap as few are kept. */
void appendReadingLookup(TextBuffer *t, uint64_t key);
/* "DELETE FROM `vavevizevoz_stored` WHERE `batch_key` IN (k1,k2)" */
void appendMarkerDelete(TextBuffer *t, const uint64_t *batch_keys, int n);

/*
 * Deletes the markers nobody can need any more. A marker whose worker got
 * its answer is deleted with the next batch, as no copy of its reading is
 * left; the others (the writer ended or the worker gave up before the
 * answer, and the worker spooled its copy) are kept 7 days, far beyond the
 * time a spooled copy waits while the database can be reached.
 */
extern const char MARKER_SWEEP[];

#endif
