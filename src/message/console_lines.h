#ifndef MESSAGE_CONSOLE_LINES_H
#define MESSAGE_CONSOLE_LINES_H

#include <cstdio>

/*
 * Workers share standard output, often a pipe or the journal's socket,
 * which take a write of at most PIPE_BUF bytes in one piece. A stdio
 * buffer that fills up is written out wherever it ends, in the middle of
 * a line, and another worker's lines then come between the two parts.
 * So a worker's buffer holds PIPE_BUF bytes, and before a line that would
 * not fit in what is left of it, the whole lines already in it are written
 * out: every write is whole lines, at most PIPE_BUF bytes.
 */

/* Gives out (unless a terminal, which is line-buffered anyway) a buffer
 * of PIPE_BUF bytes. */
void bufferWholeLines(FILE *out);

/* Prints one line, fmt giving it without its line end, so that it
 * reaches out whole. */
void printWholeLine(FILE *out, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

#endif
