/*
 * Reads the sender's command line into SenderOptions and produces the bytes to send.
 * parseSenderArguments first fills in the defaults: host, port, the default id and each field's
 * fallback. It then scans the arguments in order, where a flag ends the scan, and each value
 * option is looked up among READING_FIELDS and then VALUE_OPTIONS and applied, so a later value
 * replaces an earlier one. SenderScan carries the --hex text and the last field or id option to
 * finishMessage. finishMessage either builds the message from the reading or parses the hex, and
 * refuses both together. The printers take names, units, steps and ranges from READING_FIELDS.
 */
#include "sender/sender_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "message/build.h"
#include "message/digits.h"
#include "message/fields.h"
#include "message/message_format.h"
#include "message/scaled_value.h"
#include "sender/hex_text.h"

const char SENDER_DEFAULT_ID[] = "CHECK-0001";

/* Whether name, len bytes long, is word. */
static bool
isName(const char *name, size_t len, const char *word)
{
	// The length check comes first because name is not terminated: it is the part of the argument
	// before any '=', so "tem" does not match "temp".
	return strlen(word) == len && memcmp(name, word, len) == 0;
}

static const ReadingField *
findField(const char *name, size_t len)
{
	for (const ReadingField &f : READING_FIELDS) {
		if (isName(name, len, f.name))
			return &f;
	}
	return nullptr;
}

static int
setField(InverterReading *r, const ReadingField *f, const char *text,
    char *why, size_t whylen)
{
	char lo[32], hi[32], step[32];
	long raw = 0;

	// The same parse serves the fallbacks and the user's values, checked against the field's
	// decimals and range.
	switch (parseScaled(text, f->decimals, fieldMin(f), fieldMax(f), &raw)) {
	case SCALED_OK:
		setFieldValue(r, f, raw);
		return 0;
	case SCALED_NOT_A_NUMBER:
		snprintf(why, whylen, "--%s: \"%s\" is not a number",
		    f->name, text);
		return -1;
	case SCALED_TOO_MANY_DECIMALS:
		formatScaledExact(step, sizeof step, 1, f->decimals);
		snprintf(why, whylen,
		    "--%s: %s is finer than the field's step of %s", f->name,
		    text, step);
		return -1;
	case SCALED_OUT_OF_RANGE:
		formatScaledExact(lo, sizeof lo, fieldMin(f), f->decimals);
		formatScaledExact(hi, sizeof hi, fieldMax(f), f->decimals);
		snprintf(why, whylen, "--%s: %s is outside %s to %s",
		    f->name, text, lo, hi);
		return -1;
	}
	// Any result not listed above counts as a failure.
	return -1;
}

static int
setPort(SenderOptions *o, const char *text, char *why, size_t whylen)
{
	long port = wholeNumber(text);

	// Any value below 1 or above 65535 is refused, for example 0 or 70000.
	if (port < 1 || port > 65535) {
		snprintf(why, whylen, "--port: \"%s\" is not a port from 1 to 65535",
		    text);
		return -1;
	}
	o->port = (int)port;
	return 0;
}

enum SenderOptionKind {
	SENDER_HELP,		/* print the usage, send nothing */
	SENDER_VERSION,		/* print the version, send nothing */
	SENDER_HOST,
	SENDER_PORT,
	SENDER_ID,
	SENDER_HEX,		/* the whole message in hex */
	SENDER_FIELD,		/* a measured value: its name is READING_FIELDS' */
};

struct SenderOption {
	const char *name;	/* a flag as written; a value option without "--" */
	SenderOptionKind kind;
};

/* The flags, taken only as written, wherever they stand. */
static const SenderOption FLAGS[] = {
	{ "--help", SENDER_HELP },
	{ "-h", SENDER_HELP },
	{ "--version", SENDER_VERSION },
	{ "-V", SENDER_VERSION },
};

/* The options that take a value, as "--name value" or "--name=value";
 * beside these, every field of READING_FIELDS by its name. */
static const SenderOption VALUE_OPTIONS[] = {
	{ "id", SENDER_ID },
	{ "hex", SENDER_HEX },
	{ "host", SENDER_HOST },
	{ "port", SENDER_PORT },
};

/* The option named name (len bytes), a field's or one of VALUE_OPTIONS;
 * false when there is none. */
static bool
findValueOption(const char *name, size_t len, SenderOptionKind *kind,
    const ReadingField **field)
{
	*field = findField(name, len);
	// A field's name is tried first, so a field would hide a VALUE_OPTIONS entry of the same name.
	if (*field != nullptr) {
		*kind = SENDER_FIELD;
		return true;
	}
	for (const SenderOption &o : VALUE_OPTIONS) {
		if (isName(name, len, o.name)) {
			*kind = o.kind;
			return true;
		}
	}
	return false;
}

static int
setHost(SenderOptions *o, const char *value, char *why, size_t whylen)
{
	// SEND_HOST_SIZE of 256 leaves room for at most 255 characters plus the terminator.
	if (*value == '\0' || strlen(value) >= sizeof o->host) {
		snprintf(why, whylen, "--host: needs a name or "
		    "address of at most %d characters", (int)sizeof o->host - 1);
		return -1;
	}
	snprintf(o->host, sizeof o->host, "%s", value);
	return 0;
}

static int
setId(SenderOptions *o, const char *value, char *why, size_t whylen)
{
	// An empty id passes, and snprintf bounds the copy by p_id's size.
	if (strlen(value) > (size_t)ID_LENGTH) {
		snprintf(why, whylen, "--id: \"%s\" is longer than %d characters",
		    value, ID_LENGTH);
		return -1;
	}
	snprintf(o->reading.p_id, sizeof o->reading.p_id, "%s", value);
	return 0;
}

/* What the scan keeps beside *o until the end of the command line. */
struct SenderScan {
	const char *hex;		/* --hex's bytes, when given */
	const char *value_option;	/* a value option given, for the clash with --hex */
};

static int
applyValueOption(SenderOptions *o, SenderScan *scan, SenderOptionKind kind,
    const ReadingField *f, const char *value, char *why, size_t whylen)
{
	switch (kind) {
	case SENDER_FIELD:
		// Only field and id options are recorded for the clash with --hex; host and port combine
		// with it freely.
		scan->value_option = f->name;
		return setField(&o->reading, f, value, why, whylen);
	case SENDER_ID:
		scan->value_option = "id";
		return setId(o, value, why, whylen);
	case SENDER_HEX:
		// The text is kept but not parsed until the end, so a later --hex replaces an earlier one
		// and a later field still clashes.
		scan->hex = value;
		return 0;
	case SENDER_HOST:
		return setHost(o, value, why, whylen);
	case SENDER_PORT:
		return setPort(o, value, why, whylen);
	case SENDER_HELP:
	// Flags never reach this point, because the scan returns as soon as it finds one.
	case SENDER_VERSION:
		break;
	}
	return 0;
}

/* The flag that arg is, or false. */
static bool
findFlag(const char *arg, SenderOptionKind *kind)
{
	for (const SenderOption &o : FLAGS) {
		// Only an exact match counts, so "--help=x" is no flag and then fails as the unknown
		// option "--help".
		if (strcmp(arg, o.name) == 0) {
			*kind = o.kind;
			return true;
		}
	}
	return false;
}

/*
 * "--hex -": the hex text from standard input, which takes a message too
 * long for one command-line argument. Returns it, or nullptr with why.
 */
static const char *
readHexInput(char *why, size_t whylen)
{
	/* a hex dump takes about three characters a byte */
	static char text[4 * SEND_MAX_BYTES + 1];
	// The buffer is one byte larger than 4 * SEND_MAX_BYTES. Input of exactly that many characters
	// fits with its terminator, and a full buffer means there was more.
	size_t len = fread(text, 1, sizeof text, stdin);

	if (ferror(stdin)) {
		snprintf(why, whylen, "--hex -: standard input: %s",
		    strerror(errno));
		return nullptr;
	}
	if (len == sizeof text) {
		snprintf(why, whylen, "--hex -: more than %zu characters on "
		    "standard input", sizeof text - 1);
		return nullptr;
	}
	text[len] = '\0';
	return text;
}

/* The message's bytes: from --hex, or built from the reading. */
static int
finishMessage(SenderOptions *o, const SenderScan *scan, char *why,
    size_t whylen)
{
	if (scan->hex == nullptr) {
		o->length = buildMessage(&o->reading, o->bytes, sizeof o->bytes);
		return 0;
	}
	if (scan->value_option != nullptr) {
		snprintf(why, whylen,
		    "--hex gives the whole message; it cannot be combined with --%s",
		    scan->value_option);
		return -1;
	}
	const char *hex = scan->hex;
	// Only a value of exactly "-" reads standard input, and only at this point, after every
	// argument is applied.
	if (strcmp(hex, "-") == 0 && (hex = readHexInput(why, whylen)) == nullptr)
		return -1;
	// At most sizeof o->bytes, 65536 bytes, are taken. A failure leaves length at -1 and from_hex
	// at 0.
	o->length = parseHexText(hex, o->bytes, sizeof o->bytes, why, whylen);
	if (o->length == -1)
		return -1;
	o->from_hex = 1;
	return 0;
}

int
parseSenderArguments(int argc, char *const argv[], SenderOptions *o,
    char *why, size_t whylen)
{
	SenderScan scan = { nullptr, nullptr };

	// The memset clears help, version, from_hex and length before the defaults are set.
	memset(o, 0, sizeof *o);
	snprintf(o->host, sizeof o->host, "127.0.0.1");
	o->port = 8989;
	snprintf(o->reading.p_id, sizeof o->reading.p_id, "%s", SENDER_DEFAULT_ID);
	// Any reason written to why here is left unused; a later failure overwrites it.
	for (const ReadingField &f : READING_FIELDS)
		setField(&o->reading, &f, f.fallback, why, whylen);

	for (int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		SenderOptionKind kind;
		const ReadingField *f;

		if (findFlag(arg, &kind)) {
			if (kind == SENDER_HELP)
				o->help = 1;
			else
				o->version = 1;
			// Arguments before the flag have already been applied and can fail first. For example,
			// "--port 0 --help" fails on the port, while arguments after the flag are never
			// checked.
			return 0;
		}
		// Bare words, and single-dash options other than -h and -V, end the scan here.
		if (strncmp(arg, "--", 2) != 0) {
			snprintf(why, whylen, "unexpected argument \"%s\"", arg);
			return -1;
		}
		/* "--name=value" or "--name value" */
		const char *eq = strchr(arg, '=');
		// len counts the "--" as well. For "--temp=23.5", len is 6 and the name looked up is
		// "temp", 4 bytes.
		int len = eq != nullptr ? (int)(eq - arg) : (int)strlen(arg);
		// A lone "--" gives an empty name, which matches nothing and is reported as unknown.
		if (!findValueOption(arg + 2, (size_t)len - 2, &kind, &f)) {
			snprintf(why, whylen, "unknown option \"%.*s\"", len, arg);
			return -1;
		}
		const char *value;
		// "--temp=" gives an empty value. Without '=', the next argument is taken even when it
		// starts with "--".
		if (eq != nullptr) {
			value = eq + 1;
		} else if (i + 1 < argc) {
			value = argv[++i];
		} else {
			snprintf(why, whylen, "%.*s needs a value", len, arg);
			return -1;
		}
		if (applyValueOption(o, &scan, kind, f, value, why,
		    whylen) == -1)
			return -1;
	}
	// The message is built or parsed only after every option is in place.
	return finishMessage(o, &scan, why, whylen);
}

void
printSenderUsage(FILE *out)
{
	char lo[32], hi[32];

	fprintf(out,
	    "Usage: voduvuzazozovartcp-send [--host HOST] [--port PORT] [--id ID]\n"
	    "                               [--FIELD VALUE]...\n"
	    "       voduvuzazozovartcp-send [--host HOST] [--port PORT] --hex \"68 81 41 B0 ...\"\n"
	    "\n"
	    "Builds one inverter message from values in the units the service reports,\n"
	    "or takes its bytes as given in hex, sends it over TCP and shows what it sent.\n"
	    "Options take their value as \"--temp 23.5\" or \"--temp=23.5\".\n"
	    "\n"
	    "  --host HOST     service to send to (default 127.0.0.1)\n"
	    "  --port PORT     its TCP port (default 8989)\n"
	    "  --id ID         inverter id, at most %d characters (default %s)\n"
	    "  --hex BYTES     send these bytes instead, two hex digits each,\n"
	    "                  blanks allowed between bytes, at most %d bytes;\n"
	    "                  --hex - reads them from standard input\n"
	    "  -h, --help      print this summary and exit\n"
	    "  -V, --version   print the program's name and version and exit\n"
	    "\n"
	    "Fields, with their default, unit, step and range:\n",
	    ID_LENGTH, SENDER_DEFAULT_ID, SEND_MAX_BYTES);
	// One line per field gives its fallback, unit, step and range, each formatted with the field's
	// decimals.
	for (const ReadingField &field : READING_FIELDS) {
		const ReadingField *f = &field;
		char step[32];
		formatScaledExact(step, sizeof step, 1, f->decimals);
		formatScaledExact(lo, sizeof lo, fieldMin(f), f->decimals);
		formatScaledExact(hi, sizeof hi, fieldMax(f), f->decimals);
		fprintf(out, "  --%-7s %9s %-3s  step %-4s  %s to %s\n", f->name,
		    f->fallback, f->unit, step, lo, hi);
	}
	fprintf(out,
	    "\n"
	    "Exit status: 0 sent, 1 connection or send failed, 2 bad option or value.\n");
}

void
printSenderVersion(FILE *out)
{
	fprintf(out, "voduvuzazozovartcp-send %s\n", VODU_VERSION);
}

void
printSenderValues(FILE *out, const InverterReading *r)
{
	char text[32];

	fprintf(out, "id      %s\n", r->p_id);
	for (const ReadingField &field : READING_FIELDS) {
		const ReadingField *f = &field;
		formatScaledExact(text, sizeof text, fieldValue(r, f), f->decimals);
		// A field without a unit prints no trailing space.
		if (*f->unit != '\0')
			fprintf(out, "%-7s %s %s\n", f->name, text, f->unit);
		else
			fprintf(out, "%-7s %s\n", f->name, text);
	}
}
