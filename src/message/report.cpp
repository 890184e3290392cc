/*
 * Prints one reading as a time and id header, then a labelled line for each entry of the field
 * table, then the record line.
 */
#include "message/report.h"

#include "message/console_text.h"
#include "message/fields.h"
#include "message/record_line.h"

void
printReport(FILE *out, const InverterReading *r, const struct tm *arrival)
{
	char timebuffer[TIMESTAMP_SIZE];
	char value[FIELD_TEXT_SIZE];
	char line[RECORD_LINE_SIZE];
	char id[CONSOLE_ID_SIZE];

	/* the id's bytes are the inverter's: none may reach the console raw */
	escapeForConsole(id, sizeof id, r->p_id);
	formatTimestamp(timebuffer, sizeof timebuffer, arrival);
	fprintf(out, "Time    : %s \n", timebuffer);
	fprintf(out, "Serial  : %s     \n", id);
	for (const ReadingField &f : READING_FIELDS) {
		formatFieldPrintf(value, sizeof value, r, &f);
		fputs(f.label, out);
		fputs(value, out);
		fputs(f.tail, out);
	}
	// It is given the console-escaped id, so the record line also shows no raw inverter bytes.
	formatRecordLineWithId(line, sizeof line, r, id, arrival);
	fputs(line, out);
}
