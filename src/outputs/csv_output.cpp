#include "outputs/csv_output.h"

#include <unistd.h>

#include <cstdio>

#include "message/record_line.h"
#include "metrics/metrics_store.h"

void
appendCsvRecord(const char *path, const InverterReading *r,
    const struct tm *arrival)
{
	char line[RECORD_LINE_SIZE];
	FILE *fp;

	fp = fopen(path, "a");
	if (fp == nullptr) {
		perror("fopen");
		countMetric(CSV_FAILED);
		return;
	}
	puts("Opened file for appending");

	/*
	 * Workers append to the same file at the same time: the whole line
	 * goes in one write to the append-mode descriptor, so lines never mix.
	 */
	int len = formatRecordLine(line, sizeof line, r, arrival);
	ssize_t n = write(fileno(fp), line, (size_t)len);
	if (n == -1)
		perror("write");
	else if (n != len)
		fprintf(stderr, "write: short write to %s\n", path);
	countMetric(n == len ? CSV_STORED : CSV_FAILED);
	fclose(fp);
}
