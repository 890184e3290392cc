/*
 * handleMessage as a worker calls it with the block it received: length and
 * header checks, hex dump, decoding, report and record line on standard
 * output, and the CSV output with its file open and write. Standard output
 * and the CSV file are /dev/null, so every byte is still formatted and
 * written. The database output needs a server and stays off; its statement
 * is fuzzed in message_fuzz.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "message/message_format.h"
#include "service/handle_message.h"
#include "service/settings.h"

static Settings settings;

extern "C" int
LLVMFuzzerInitialize(int *, char ***)
{
	if (freopen("/dev/null", "w", stdout) == nullptr) {
		perror("freopen");
		abort();
	}
	snprintf(settings.csvfile, sizeof settings.csvfile, "/dev/null");
	settings.csv_enabled = 1;
	return 0;
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	/* a worker reads at most this much */
	if (size > (size_t)MESSAGE_MAX_LENGTH)
		return 0;
	handleMessage(&settings, data, (int)size);
	return 0;
}
