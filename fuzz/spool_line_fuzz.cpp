/*
 * A spool line read back, as a drain reads each line of the file: any
 * bytes give a reading or a refusal with its reason. A reading that is
 * taken is the one its line says: written again it gives the same line
 * byte for byte, in the same state; its id and values lie within what a
 * message can carry; and its INSERT, with `moment` from the arrival time,
 * fits the statement buffer.
 */
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_check.h"
#include "message/fields.h"
#include "message/message_format.h"
#include "outputs/spool_line.h"
#include "outputs/statement.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const char *line = (const char *)data;
	const void *nl = memchr(data, '\n', size);
	size_t len = nl != nullptr ? (size_t)((const uint8_t *)nl - data) : size;
	InverterReading r;
	SpoolTime arrival;
	int done = -1;
	const char *why = nullptr;

	if (parseSpoolLine(line, len, &r, &arrival, &done, &why) == -1) {
		FUZZ_CHECK(why != nullptr && why[0] != '\0');
		return 0;
	}
	FUZZ_CHECK(done == 0 || done == 1);
	FUZZ_CHECK(memcmp(line, done ? SPOOL_DONE : SPOOL_TODO,
	    SPOOL_STATE_LENGTH) == 0);

	char again[SPOOL_LINE_SIZE];
	int n = formatSpoolLine(again, sizeof again, &r, arrival);
	FUZZ_CHECK(n == (int)len + 1);
	FUZZ_CHECK(memcmp(again + SPOOL_STATE_LENGTH, line + SPOOL_STATE_LENGTH,
	    len - SPOOL_STATE_LENGTH) == 0);
	FUZZ_CHECK(again[len] == '\n');

	FUZZ_CHECK(strnlen(r.p_id, sizeof r.p_id) <= (size_t)ID_LENGTH);
	FUZZ_CHECK(arrival >= 0 && arrival <= SPOOL_ARRIVAL_MAX);
	for (const ReadingField &f : READING_FIELDS) {
		long v = fieldValue(&r, &f);
		FUZZ_CHECK(v >= fieldMin(&f) && v <= fieldMax(&f));
	}

	/* the drain's statement, with the id as long as escaping makes it
	 * at most (message_fuzz checks the escaping itself) */
	char escaped[2 * ID_LENGTH + 1], moment[MOMENT_SIZE], stmt[STATEMENT_SIZE];
	memset(escaped, 'x', 2 * strlen(r.p_id));
	escaped[2 * strlen(r.p_id)] = '\0';
	formatArrivalMoment(moment, sizeof moment, arrival);
	FUZZ_CHECK(formatStatement(stmt, sizeof stmt, &r, escaped, moment) <
	    (int)sizeof stmt);
	return 0;
}
