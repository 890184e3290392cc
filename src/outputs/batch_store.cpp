#include "outputs/batch_store.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message/console_lines.h"
#include "message/message_format.h"
#include "outputs/batch_statement.h"
#include "outputs/database_connection.h"
#include "outputs/statement.h"

/* One statement holds at most about this much; a batch of many readings
 * is sent as several INSERTs in its one transaction. */
constexpr size_t STATEMENT_CHUNK = 1024 * 1024;
/* A list of keys: each takes at most 21 bytes with its comma, for the
 * most readings a batch can hold. */
constexpr size_t KEYS_SIZE = 21 * MYSQL_BATCH_MAX + 200;
/* Room for a piece of rows, the keys of the deleted and of the inserted
 * markers, and the rest of the transaction's text. */
constexpr size_t BATCH_BUFFER = STATEMENT_CHUNK + BATCH_ROW_SIZE +
    2 * KEYS_SIZE + 100;

static void
keepError(WriterDb *w, const char *what)
{
	snprintf(w->error, sizeof w->error, "%s%s", what,
	    w->conn != nullptr ? mysql_error(w->conn) : "no connection handle");
}

int
openWriterConnection(WriterDb *w)
{
	if (w->conn != nullptr)
		return 0;
	if (connectDatabase(w->db, &w->conn) == -1) {
		keepError(w, "");
		if (w->conn != nullptr)
			mysql_close(w->conn);
		w->conn = nullptr;
		return -1;
	}
	/* no gap locks: the batches of two instances, each deleting its
	 * own markers and inserting new ones, do not deadlock */
	(void)mysql_query(w->conn,
	    "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
	/* a batch's statements go in one round trip */
	if (mysql_set_server_option(w->conn,
	    MYSQL_OPTION_MULTI_STATEMENTS_ON) != 0) {
		keepError(w, "multiple statements: ");
		closeWriterConnection(w);
		return -1;
	}
	return 0;
}

void
closeWriterConnection(WriterDb *w)
{
	if (w->conn != nullptr)
		mysql_close(w->conn);
	w->conn = nullptr;
}

/* Runs the statement in t; false when it failed or did not fit. */
static bool
run(MYSQL *conn, const TextBuffer *t)
{
	return t->len < t->cap && mysql_query(conn, t->buf) == 0;
}

/* Runs the query in t: 1 when it found a row, 0 when none, -1 when it
 * failed. */
static int
lookUp(MYSQL *conn, const TextBuffer *t)
{
	if (!run(conn, t))
		return -1;
	MYSQL_RES *res = mysql_store_result(conn);
	if (res == nullptr)
		return -1;
	int found = mysql_num_rows(res) > 0 ? 1 : 0;
	mysql_free_result(res);
	return found;
}

/*
 * Sends the statements in t, separated by semicolons, in one round trip
 * and reads every result; false at the first that failed (the server
 * runs none after it).
 */
static bool
runStatements(MYSQL *conn, const TextBuffer *t)
{
	if (t->len >= t->cap || mysql_real_query(conn, t->buf, t->len) != 0)
		return false;
	for (;;) {
		MYSQL_RES *res = mysql_store_result(conn);
		if (res != nullptr)
			mysql_free_result(res);
		int next = mysql_next_result(conn);
		if (next == -1)
			return true;
		if (next > 0)
			return false;
	}
}

/*
 * The batch's transaction, in as few round trips as its size allows:
 * usually one, "START TRANSACTION; DELETE ...; INSERT ...; INSERT ...;
 * COMMIT". The rows' INSERT is cut into pieces of about STATEMENT_CHUNK,
 * each sent on its own.
 */
static bool
runBatch(WriterDb *w, char *buf, const SpoolEntry *e, int n,
    const uint64_t *keys, bool *commit_sent)
{
	char escaped[2 * ID_LENGTH + 1], moment[MOMENT_SIZE];
	MYSQL *conn = w->conn;
	TextBuffer t = textBuffer(buf, BATCH_BUFFER);
	bool first = true;

	*commit_sent = false;
	appendString(&t, "START TRANSACTION;");
	if (!w->answered.empty()) {
		appendMarkerDelete(&t, w->answered.data(),
		    (int)w->answered.size());
		appendString(&t, ";");
	}
	for (int i = 0; i < n; i++) {
		if (first)
			appendBatchInsertHead(&t);
		mysql_real_escape_string(conn, escaped, e[i].reading.p_id,
		    strlen(e[i].reading.p_id));
		formatArrivalMoment(moment, sizeof moment, e[i].arrival);
		appendBatchRow(&t, first, &e[i].reading, escaped, moment);
		first = false;
		if (t.len >= STATEMENT_CHUNK && i < n - 1) {
			if (!runStatements(conn, &t))
				return false;
			t = textBuffer(buf, BATCH_BUFFER);
			first = true;
		}
	}
	appendString(&t, ";");
	appendMarkerInsert(&t, keys, n);
	appendString(&t, ";COMMIT");
	*commit_sent = true;
	return runStatements(conn, &t);
}

/*
 * After the answer to a COMMIT was lost: on a new connection, whether the
 * batch's marker is there. The transaction stored all or nothing, so 1
 * means stored and 0 not stored; -1 when it cannot be found out.
 */
static int
batchFound(WriterDb *w, uint64_t batch_key)
{
	char buf[200];
	TextBuffer t = textBuffer(buf, sizeof buf);

	if (openWriterConnection(w) == -1)
		return -1;
	appendBatchLookup(&t, batch_key);
	/*
	 * On a Galera node, the lookup waits until the node has applied
	 * every transaction the cluster committed before it, so it sees that
	 * commit wherever it was made. Only the lookup: the wait is a cluster
	 * round trip, and it would hold up every batch's START TRANSACTION.
	 * Other servers do not know the variable and need nothing of the
	 * kind.
	 */
	(void)mysql_query(w->conn, "SET SESSION wsrep_sync_wait = 1");
	int found = lookUp(w->conn, &t);
	if (found == -1)
		keepError(w, "lookup of the batch's marker: ");
	(void)mysql_query(w->conn, "SET SESSION wsrep_sync_wait = DEFAULT");
	return found;
}

/* Whether the failure may pass on a new connection: the old one broke
 * (an idle one the server closed, a node that failed over), or the
 * server chose this transaction to undo (a deadlock, a conflict with
 * another cluster node). */
static bool
worthRetry(unsigned int err)
{
	return err == CR_SERVER_GONE_ERROR || err == CR_SERVER_LOST ||
	    err == ER_LOCK_DEADLOCK || err == ER_LOCK_WAIT_TIMEOUT;
}

int
storeBatch(WriterDb *w, const SpoolEntry *e, int n)
{
	std::vector<uint64_t> keys((size_t)n);
	char *buf = (char *)malloc(BATCH_BUFFER);
	int rv = -1;

	if (buf == nullptr) {
		snprintf(w->error, sizeof w->error, "malloc: %s", strerror(errno));
		return -1;
	}
	for (int i = 0; i < n; i++)
		keys[(size_t)i] = e[i].key;
	for (int attempt = 0; attempt < 2; attempt++) {
		bool commit_sent;

		if (openWriterConnection(w) == -1)
			break;
		if (runBatch(w, buf, e, n, keys.data(), &commit_sent)) {
			w->answered.clear();
			rv = 0;
			break;
		}
		keepError(w, "");
		unsigned int err = mysql_errno(w->conn);
		/* the server's own error is a clear no; a broken connection
		 * after the COMMIT went out leaves it open */
		bool unknown = commit_sent && err >= CR_MIN_ERROR &&
		    err <= CR_MAX_ERROR;
		/* an open transaction must never reach a later statement: the
		 * next START TRANSACTION would commit what is in it */
		if (unknown || mysql_query(w->conn, "ROLLBACK") != 0)
			closeWriterConnection(w);
		if (unknown) {
			char kept[sizeof w->error];
			memcpy(kept, w->error, sizeof kept);
			int found = batchFound(w, keys[0]);
			if (found == 1) {
				printWholeLine(stdout, "database writer: %s "
				    "after the COMMIT; its %d readings were "
				    "found stored", kept, n);
				w->answered.clear();
				rv = 0;
				break;
			}
			if (found == -1)
				break;
			memcpy(w->error, kept, sizeof kept);
		}
		if (!worthRetry(err))
			break;
	}
	free(buf);
	return rv;
}

int
storeKeyedReading(MYSQL *conn, const InverterReading *r, const char *moment,
    uint64_t key, char *why, size_t cap)
{
	char buf[200];
	TextBuffer t = textBuffer(buf, sizeof buf);
	int found = -1;

	/*
	 * A locking read, so that a batch that holds the key and is still
	 * being committed (its writer died after sending the COMMIT) is
	 * waited for and then found. READ COMMITTED: no gap locks, which two
	 * instances' drains could otherwise deadlock on.
	 */
	appendReadingLookup(&t, key);
	if (mysql_query(conn, "SET TRANSACTION ISOLATION LEVEL READ "
	    "COMMITTED") == 0 && mysql_query(conn, "START TRANSACTION") == 0)
		found = lookUp(conn, &t);
	if (found == 0) {
		/* stored now as a batch of its own, with its own marker */
		t = textBuffer(buf, sizeof buf);
		appendMarkerInsert(&t, &key, 1);
		if (run(conn, &t) && insertReading(conn, r, moment) == 0 &&
		    mysql_query(conn, "COMMIT") == 0)
			return 0;
	} else if (found == 1 && mysql_query(conn, "COMMIT") == 0) {
		return 0;
	}
	unsigned int err = mysql_errno(conn);
	snprintf(why, cap, "%s", mysql_error(conn));
	if (mysql_query(conn, "ROLLBACK") != 0)
		return -1;
	/* the same key's marker, committed meanwhile by another node */
	return err == ER_DUP_ENTRY ? 0 : -1;
}

void
sweepMarkers(WriterDb *w)
{
	if (w->conn != nullptr && mysql_query(w->conn, MARKER_SWEEP) != 0)
		printWholeLine(stdout, "%s", mysql_error(w->conn));
}
