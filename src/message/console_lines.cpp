#include "message/console_lines.h"

#include <limits.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdarg>

/* Longer than any line a worker prints; a longer one still goes out in
 * order, only not in one write. */
constexpr size_t LINE_SIZE = 1024;

void
bufferWholeLines(FILE *out)
{
	static char buf[PIPE_BUF];

	if (!isatty(fileno(out)))
		setvbuf(out, buf, _IOFBF, sizeof buf);
}

void
printWholeLine(FILE *out, const char *fmt, ...)
{
	char line[LINE_SIZE];
	va_list ap;

	va_start(ap, fmt);
	int len = vsnprintf(line, sizeof line, fmt, ap);
	va_end(ap);
	if (len < 0)
		return;
	if ((size_t)len >= sizeof line) {
		fflush(out);
		va_start(ap, fmt);
		vfprintf(out, fmt, ap);
		va_end(ap);
		fputc('\n', out);
		fflush(out);
		return;
	}
	line[len++] = '\n';
	if (__fpending(out) + (size_t)len > __fbufsize(out))
		fflush(out);
	fwrite(line, 1, (size_t)len, out);
}
