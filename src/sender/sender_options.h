#ifndef SENDER_SENDER_OPTIONS_H
#define SENDER_SENDER_OPTIONS_H

#include <cstddef>
#include <cstdio>

#include "message/inverter_reading.h"

/* Exit statuses of the sender. */
constexpr int SEND_EXIT_FAILED = 1;	/* no connection, the send failed, or a reset */
constexpr int SEND_EXIT_USAGE = 2;	/* a bad option or value; nothing sent */

/* For --hex. The service reads 511; longer messages show what it does
 * with the rest. */
constexpr int SEND_MAX_BYTES = 65536;
constexpr size_t SEND_HOST_SIZE = 256;

/* The id when --id is not given; each field's value when its option is
 * not given is its fallback in READING_FIELDS (message/fields.h), which
 * holds the option names, units, steps and ranges too. */
extern const char SENDER_DEFAULT_ID[];

struct SenderOptions {
	char host[SEND_HOST_SIZE];
	int port;
	int help;		/* --help: print the usage and send nothing */
	int version;		/* --version: print the version and send nothing */
	int from_hex;		/* the bytes come from --hex as given */
	InverterReading reading;	/* what was built, unless from_hex */
	unsigned char bytes[SEND_MAX_BYTES];
	int length;
};

/*
 * Reads the sender's command line (argv[0] is skipped) into *o and builds
 * the bytes to send. Options take their value as "--temp 23.5" or
 * "--temp=23.5". Returns 0, or -1 with a one-line reason in why.
 */
int parseSenderArguments(int argc, char *const argv[], SenderOptions *o,
    char *why, size_t whylen);

void printSenderUsage(FILE *out);
void printSenderVersion(FILE *out);

/* The reading as "name value unit" lines, by the sender's option names. */
void printSenderValues(FILE *out, const InverterReading *r);

#endif
