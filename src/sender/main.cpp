#include <cstdio>

#include "message/decode.h"
#include "message/hex_dump.h"
#include "message/message_format.h"
#include "sender/send_message.h"
#include "sender/sender_options.h"

/* Tells what the service will make of bytes given in hex. */
static void
describeHex(const SenderOptions *o)
{
	if (o->length < MESSAGE_MIN_LENGTH) {
		printf("(%d bytes: the service refuses blocks shorter than %d bytes)\n",
		    o->length, MESSAGE_MIN_LENGTH);
	} else if (!headerMatches(o->bytes, o->length)) {
		printf("(the header is not 68 81 41 B0: the service skips it)\n");
	} else {
		InverterReading r = decodeMessage(o->bytes);
		printSenderValues(stdout, &r);
	}
}

int
main(int argc, char *argv[])
{
	static SenderOptions o;
	char error[256];
	char peer[64] = "";

	if (parseSenderArguments(argc, argv, &o, error, sizeof error) == -1) {
		fprintf(stderr, "voduvuzazozovartcp-send: %s\n", error);
		fprintf(stderr, "Try 'voduvuzazozovartcp-send --help'.\n");
		return SEND_EXIT_USAGE;
	}
	if (o.help) {
		printSenderUsage(stdout);
		return 0;
	}
	if (o.version) {
		printSenderVersion(stdout);
		return 0;
	}

	printHexDump(stdout, o.bytes, o.length);
	if (o.from_hex)
		describeHex(&o);
	else
		printSenderValues(stdout, &o.reading);
	/* the message shows even when the connection then fails */
	fflush(stdout);

	SendResult rv = sendMessage(o.host, o.port, o.bytes, o.length, peer,
	    sizeof peer);
	if (rv == SEND_FAILED)
		return SEND_EXIT_FAILED;
	if (rv == SEND_RESET) {
		/* the service could not start a worker, or did not read it all */
		fprintf(stderr, "voduvuzazozovartcp-send: %s port %d reset the "
		    "connection: the message was not taken\n", peer, o.port);
		return SEND_EXIT_FAILED;
	}
	printf("sent %d bytes to %s port %d\n", o.length, peer, o.port);
	/* a close says the service is done, not whether the outputs took it */
	if (rv == SEND_CLOSED)
		printf("the service closed the connection\n");
	else
		printf("the service has not closed the connection within %d seconds\n",
		    SEND_CLOSE_WAIT_MS / 1000);
	return 0;
}
