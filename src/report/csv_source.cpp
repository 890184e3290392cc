#include "report/csv_source.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message/message_format.h"
#include "report/record_row.h"

/* A quoted id holds at most ID_LENGTH line ends. */
constexpr int MAX_JOINED_LINES = ID_LENGTH + 1;

struct CsvReader {
	FILE *fp;
	char *line;
	size_t cap;
	std::string record;
	long skipped;
};

/* The next whole record, without its line end, in r->record; 1, or 0 at
 * the end of the file. */
static int
nextRecord(CsvReader *r)
{
	ssize_t n;
	int lines = 0;

	r->record.clear();
	while ((n = getline(&r->line, &r->cap, r->fp)) != -1) {
		bool ended = n > 0 && r->line[n - 1] == '\n';
		if (lines++ > 0)
			r->record += '\n';
		r->record.append(r->line, (size_t)(ended ? n - 1 : n));
		if (!ended)
			return 2;	/* the file's last bytes, no line end yet */
		if (!insideQuotes(r->record) || lines == MAX_JOINED_LINES)
			return 1;
	}
	return lines > 0 ? 2 : 0;
}

/* The next record that reads as a row; 1, or 0 at the end. */
static int
nextRow(CsvReader *r, RecordRow *row)
{
	int got;

	while ((got = nextRecord(r)) != 0) {
		if (parseRecordRow(r->record.data(), r->record.size(), row) == 0)
			return 1;
		if (got == 1)
			r->skipped++;
	}
	return 0;
}

int
readCsvReport(const char *path, bool day_given, long day, ReportData *data,
    long *skipped, char *error, size_t errorlen)
{
	CsvReader r = { fopen(path, "r"), nullptr, 0, {}, 0 };
	ReportBuilder b;
	RecordRow row;

	if (r.fp == nullptr) {
		snprintf(error, errorlen, "%s: %s", path, strerror(errno));
		return -1;
	}
	if (!day_given) {
		bool any = false;
		ClockTime newest = {};
		while (nextRow(&r, &row) == 1) {
			if (!any || row.when.day > newest.day)
				newest = row.when;
			any = true;
		}
		day = any ? newest.day : localToday();
		if (!ferror(r.fp))
			rewind(r.fp);
		r.skipped = 0;
	}
	b.data.day = day;
	while (!ferror(r.fp) && nextRow(&r, &row) == 1)
		addReading(&b, row.id, row.when, row.power, row.today);
	int failed = ferror(r.fp);
	int saved = errno;
	free(r.line);
	fclose(r.fp);
	if (failed) {
		snprintf(error, errorlen, "%s: %s", path, strerror(saved));
		return -1;
	}
	*data = std::move(b.data);
	*skipped = r.skipped;
	return 0;
}
