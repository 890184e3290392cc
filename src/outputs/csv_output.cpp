#include "outputs/csv_output.h"

#include <unistd.h>

#include <cstdio>

#include "error_text.h"
#include "message/record_line.h"
#include "metrics/metrics_store.h"
#include "outputs/appendable.h"

void
appendCsvRecord(const char *path, const InverterReading *r,
    const struct tm *arrival)
{
	char line[RECORD_LINE_SIZE], why[ERROR_TEXT_SIZE];

	/* never waits: a FIFO without a reader must not hold the worker,
	 * whose database output still has to run */
	int fd = openAppendable(path, why, sizeof why);
	if (fd == -1) {
		fprintf(stderr, "fopen: %s\n", why);
		countMetric(CSV_FAILED);
		return;
	}
	puts("Opened file for appending");

	/*
	 * Workers append to the same file at the same time: the whole line
	 * goes in one write to the append-mode descriptor, so lines never mix.
	 */
	int len = formatRecordLine(line, sizeof line, r, arrival);
	ssize_t n = write(fd, line, (size_t)len);
	if (n == -1)
		perror("write");
	else if (n != len) {
		/* a full disk: the part written must not become the start of
		 * the next line */
		fprintf(stderr, "write: short write to %s, %zd of %d bytes; %s\n",
		    path, n, len, cutBackShortWrite(fd, n) == 0 ?
		    "cut off again" : "left in the file");
	}
	countMetric(n == len ? CSV_STORED : CSV_FAILED);
	close(fd);
}
