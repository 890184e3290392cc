#ifndef OUTPUTS_WRITER_HANDOFF_H
#define OUTPUTS_WRITER_HANDOFF_H

#include <ctime>

#include "message/inverter_reading.h"
#include "outputs/writer_protocol.h"

/*
 * How long a worker waits for the database writer's answer. It is longer
 * than anything one batch can take while the server answers within the
 * connection's time-outs (a connect of 10 s and reads and writes of 30 s
 * each, a retry on a new connection included). A worker that waits this
 * long spools its reading itself.
 */
constexpr int WRITER_ANSWER_TIMEOUT_S = 180;

/*
 * The writer that workers hand their readings to: set by the listener
 * whenever a writer starts or ends, and inherited by each worker through
 * fork. A length of 0 means there is none.
 */
void setWriterAddress(const WriterAddress *a);

/*
 * A worker's database output with --mysql-batch=: hands the reading and
 * its arrival time to the writer and waits for its answer, then prints
 * what became of the reading as the per-message path does. Without a
 * writer, or without an answer in time, it spools the reading itself
 * (spool not nullptr), with the key that lets a drain find it stored.
 * Returns 0 when the reading was stored, else -1.
 */
int handOverReading(const InverterReading *r, time_t arrival,
    const char *spool);

#endif
