#include "sender/sender_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "message/build.h"
#include "message/fields.h"
#include "message/message_format.h"
#include "message/scaled_value.h"
#include "sender/hex_text.h"

/* A plausible inverter at midday feeding three lines from two PV inputs. */
const char *const SENDER_FALLBACKS[] = {
	"25.0", "5.00", "1000.0", "100",
	"300.0", "4.0", "300.0", "4.0", "0.0", "0.0",
	"230.0", "3.4", "50.00", "780",
	"230.0", "3.4", "50.00", "780",
	"230.0", "3.4", "50.00", "780",
};
static_assert(sizeof SENDER_FALLBACKS / sizeof SENDER_FALLBACKS[0] ==
    READING_FIELD_COUNT, "one fallback per field");
const char SENDER_DEFAULT_ID[] = "CHECK-0001";

static const ReadingField *
findField(const char *name)
{
	for (const ReadingField &f : READING_FIELDS) {
		if (strcmp(f.name, name) == 0)
			return &f;
	}
	return nullptr;
}

static int
setField(InverterReading *r, const ReadingField *f, const char *text,
    char *error, size_t errorlen)
{
	char lo[32], hi[32], step[32];
	long raw = 0;

	switch (parseScaled(text, f->decimals, fieldMin(f), fieldMax(f), &raw)) {
	case SCALED_OK:
		setFieldValue(r, f, raw);
		return 0;
	case SCALED_NOT_A_NUMBER:
		snprintf(error, errorlen, "--%s: \"%s\" is not a number",
		    f->name, text);
		return -1;
	case SCALED_TOO_MANY_DECIMALS:
		formatScaled(step, sizeof step, 1, f->decimals);
		snprintf(error, errorlen,
		    "--%s: %s is finer than the field's step of %s", f->name,
		    text, step);
		return -1;
	case SCALED_OUT_OF_RANGE:
		formatScaled(lo, sizeof lo, fieldMin(f), f->decimals);
		formatScaled(hi, sizeof hi, fieldMax(f), f->decimals);
		snprintf(error, errorlen, "--%s: %s is outside %s to %s",
		    f->name, text, lo, hi);
		return -1;
	}
	return -1;
}

static int
setPort(SenderOptions *o, const char *text, char *error, size_t errorlen)
{
	char *end;

	errno = 0;
	long port = strtol(text, &end, 10);
	if (*text == '\0' || *end != '\0' || errno != 0 || port < 1 ||
	    port > 65535) {
		snprintf(error, errorlen, "--port: \"%s\" is not a port from 1 to 65535",
		    text);
		return -1;
	}
	o->port = (int)port;
	return 0;
}

int
parseSenderArguments(int argc, char *const argv[], SenderOptions *o,
    char *error, size_t errorlen)
{
	const char *hex = nullptr;
	const char *value_option = nullptr;	/* a value option given, for the clash with --hex */

	memset(o, 0, sizeof *o);
	snprintf(o->host, sizeof o->host, "127.0.0.1");
	o->port = 8989;
	snprintf(o->reading.p_id, sizeof o->reading.p_id, "%s", SENDER_DEFAULT_ID);
	for (int i = 0; i < READING_FIELD_COUNT; i++)
		setField(&o->reading, &READING_FIELDS[i], SENDER_FALLBACKS[i],
		    error, errorlen);

	for (int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		char name[32];

		if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
			o->help = 1;
			return 0;
		}
		if (strcmp(arg, "--version") == 0 || strcmp(arg, "-V") == 0) {
			o->version = 1;
			return 0;
		}
		if (strncmp(arg, "--", 2) != 0) {
			snprintf(error, errorlen, "unexpected argument \"%s\"", arg);
			return -1;
		}
		/* "--name=value" or "--name value" */
		const char *eq = strchr(arg, '=');
		size_t len = eq != nullptr ? (size_t)(eq - arg) : strlen(arg);
		if (len - 2 >= sizeof name) {
			snprintf(error, errorlen, "unknown option \"%.*s\"", (int)len, arg);
			return -1;
		}
		snprintf(name, sizeof name, "%.*s", (int)len - 2, arg + 2);

		const ReadingField *f = findField(name);
		if (f == nullptr && strcmp(name, "id") != 0 &&
		    strcmp(name, "hex") != 0 && strcmp(name, "host") != 0 &&
		    strcmp(name, "port") != 0) {
			snprintf(error, errorlen, "unknown option \"%.*s\"", (int)len, arg);
			return -1;
		}
		const char *value;
		if (eq != nullptr) {
			value = eq + 1;
		} else if (i + 1 < argc) {
			value = argv[++i];
		} else {
			snprintf(error, errorlen, "--%s needs a value", name);
			return -1;
		}

		if (f != nullptr) {
			if (setField(&o->reading, f, value, error, errorlen) == -1)
				return -1;
			value_option = f->name;
		} else if (strcmp(name, "id") == 0) {
			if (strlen(value) > (size_t)ID_LENGTH) {
				snprintf(error, errorlen,
				    "--id: \"%s\" is longer than %d characters",
				    value, ID_LENGTH);
				return -1;
			}
			snprintf(o->reading.p_id, sizeof o->reading.p_id, "%s", value);
			value_option = "id";
		} else if (strcmp(name, "hex") == 0) {
			hex = value;
		} else if (strcmp(name, "host") == 0) {
			if (*value == '\0' || strlen(value) >= sizeof o->host) {
				snprintf(error, errorlen, "--host: needs a name or "
				    "address of at most %d characters",
				    (int)sizeof o->host - 1);
				return -1;
			}
			snprintf(o->host, sizeof o->host, "%s", value);
		} else if (setPort(o, value, error, errorlen) == -1) {
			return -1;
		}
	}

	if (hex != nullptr) {
		if (value_option != nullptr) {
			snprintf(error, errorlen,
			    "--hex gives the whole message; it cannot be combined with --%s",
			    value_option);
			return -1;
		}
		o->length = parseHexText(hex, o->bytes, sizeof o->bytes, error,
		    errorlen);
		if (o->length == -1)
			return -1;
		o->from_hex = 1;
		return 0;
	}
	o->length = buildMessage(&o->reading, o->bytes, sizeof o->bytes);
	return 0;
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
	    "                  blanks allowed between bytes, at most %d bytes\n"
	    "  -h, --help      print this summary and exit\n"
	    "  -V, --version   print the program's name and version and exit\n"
	    "\n"
	    "Fields, with their default, unit, step and range:\n",
	    ID_LENGTH, SENDER_DEFAULT_ID, SEND_MAX_BYTES);
	for (int i = 0; i < READING_FIELD_COUNT; i++) {
		const ReadingField *f = &READING_FIELDS[i];
		char step[32];
		formatScaled(step, sizeof step, 1, f->decimals);
		formatScaled(lo, sizeof lo, fieldMin(f), f->decimals);
		formatScaled(hi, sizeof hi, fieldMax(f), f->decimals);
		fprintf(out, "  --%-7s %9s %-3s  step %-4s  %s to %s\n", f->name,
		    SENDER_FALLBACKS[i], f->unit, step, lo, hi);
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
		formatScaled(text, sizeof text, fieldValue(r, f), f->decimals);
		if (*f->unit != '\0')
			fprintf(out, "%-7s %s %s\n", f->name, text, f->unit);
		else
			fprintf(out, "%-7s %s\n", f->name, text);
	}
}
