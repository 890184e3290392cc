#include "message/report.h"

#include "message/fields.h"
#include "message/record_line.h"

void
printReport(FILE *out, const InverterReading *r, const struct tm *arrival)
{
	char timebuffer[TIMESTAMP_SIZE];
	char value[FIELD_TEXT_SIZE];
	char line[RECORD_LINE_SIZE];

	formatTimestamp(timebuffer, sizeof timebuffer, arrival);
	fprintf(out, "Time    : %s \n", timebuffer);
	fprintf(out, "Serial  : %s     \n", r->p_id);
	for (const ReadingField &f : READING_FIELDS) {
		formatFieldValue(value, sizeof value, r, &f);
		fputs(f.label, out);
		fputs(value, out);
		fputs(f.tail, out);
	}
	formatRecordLine(line, sizeof line, r, arrival);
	fputs(line, out);
}
