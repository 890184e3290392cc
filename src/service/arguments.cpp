#include "service/arguments.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "error_text.h"
#include "message/digits.h"
#include "metrics/metrics_address.h"

int
startswith(const char *prefix, const char *string)
{
	size_t lenpre = strlen(prefix);
	size_t lenstr = strlen(string);

	if (lenstr < lenpre)
		return 0;
	return memcmp(prefix, string, lenpre) == 0;
}

enum OptionKind {
	OPTION_TEXT,	/* a value copied into a text setting */
	OPTION_SECRET,	/* the same, then masked in argv */
	OPTION_PORT,	/* the database port, read like "%d" */
	OPTION_COUNT,	/* a whole number from 1 to COUNT_LIMIT */
	OPTION_BATCH,	/* a whole number from 0 to MYSQL_BATCH_MAX */
	OPTION_PREFIX_FLAG,	/* any element that begins with the name sets it */
	OPTION_FLAG,	/* only the name itself sets it */
	OPTION_PROXY_FROM,	/* a list of balancers (proxy_from.h) */
};

struct Option {
	const char *name;
	OptionKind kind;
	size_t offset;		/* of the setting in Settings */
	size_t cap;		/* of a text setting, its terminating zero included */
};

#define SETTING(member) offsetof(Settings, member), sizeof(Settings{}.member)

/* Tested in this order against every element; a later match of the same
 * option replaces the value of an earlier one. */
static const Option OPTIONS[] = {
	{ "--mysql-host=", OPTION_TEXT, SETTING(db.mysql_host) },
	{ "--mysql-user=", OPTION_TEXT, SETTING(db.mysql_user) },
	{ "--mysql-pass=", OPTION_SECRET, SETTING(db.mysql_pass) },
	{ "--mysql-defaults-file=", OPTION_TEXT,
	    SETTING(db.mysql_defaults_file) },
	{ "--mysql-db=", OPTION_TEXT, SETTING(db.mysql_db) },
	{ "--mysql-port=", OPTION_PORT, SETTING(db.mysql_port) },
	{ "--mysql-batch=", OPTION_BATCH, SETTING(db.mysql_batch) },
	{ "--csv-file=", OPTION_TEXT, SETTING(csvfile) },
	{ "--listen=", OPTION_TEXT, SETTING(listener.listen_address) },
	{ "--max-workers=", OPTION_COUNT, SETTING(listener.max_workers) },
	{ "--max-per-source=", OPTION_COUNT, SETTING(listener.max_per_source) },
	{ "--spool-file=", OPTION_TEXT, SETTING(spoolfile) },
	{ "--proxy-from=", OPTION_PROXY_FROM, SETTING(listener.proxy_from) },
	{ "--metrics-listen=", OPTION_TEXT, SETTING(metrics_listen) },
	{ "--silent", OPTION_PREFIX_FLAG, SETTING(silent) },
	{ "--check", OPTION_FLAG, SETTING(check) },
	{ "--help", OPTION_FLAG, SETTING(help) },
	{ "-h", OPTION_FLAG, SETTING(help) },
	{ "--version", OPTION_FLAG, SETTING(version) },
	{ "-V", OPTION_FLAG, SETTING(version) },
};

/* A value that does not fit is refused, never cut: a cut host or path
 * would quietly send readings somewhere else. */
static int
copyValue(char *dst, size_t cap, const char *option, const char *value,
    char *why, size_t whylen)
{
	size_t len = strlen(value);

	if (len >= cap) {
		snprintf(why, whylen,
		    "voduvuzazozovartcp: %s value is longer than %zu characters",
		    option, cap - 1);
		return -1;
	}
	memcpy(dst, value, len + 1);
	return 0;
}

/*
 * Reads the port like a "%d" conversion: blanks, an optional sign, digits,
 * anything after them ignored. No number leaves the port as it was; a
 * negative one is kept as its 32-bit two's complement.
 */
static int
readPort(uint32_t *port, const char *option, const char *value, char *why,
    size_t whylen)
{
	char *end;
	long v;

	errno = 0;
	v = strtol(value, &end, 10);
	if (end == value)
		return 0;
	if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
		snprintf(why, whylen,
		    "voduvuzazozovartcp: %s value is outside the range %d to %d",
		    option, INT_MIN, INT_MAX);
		return -1;
	}
	*port = (uint32_t)(int)v;
	return 0;
}

/* The most a count option takes: far above any box this runs on, low
 * enough that the tables sized from it stay small. */
constexpr long COUNT_LIMIT = 100000;

/* A count is all digits, from min to max: a cap of 0, or one read from
 * "12x", would stop the service from taking readings. */
static int
readCount(int *count, long min, long max, const char *option,
    const char *value, char *why, size_t whylen)
{
	long v = wholeNumber(value);

	if (v < min || v > max) {
		snprintf(why, whylen,
		    "voduvuzazozovartcp: %s value is not a number from %ld to %ld",
		    option, min, max);
		return -1;
	}
	*count = (int)v;
	return 0;
}

/* A malformed address is refused at the start, not found out at the
 * first scrape. */
static int
checkMetricsListen(const char *value, char *why, size_t whylen)
{
	MetricsAddress a;
	char reason[ERROR_TEXT_SIZE];

	if (parseMetricsAddress(value, &a, reason, sizeof reason) == 0)
		return 0;
	/* without the value, which may be longer than the whole line */
	snprintf(why, whylen, "voduvuzazozovartcp: --metrics-listen= value is "
	    "not ADDRESS:PORT: %s", reason);
	return -1;
}

static int
matches(const Option *o, const char *arg)
{
	if (o->kind == OPTION_FLAG)
		return strcmp(o->name, arg) == 0;
	return startswith(o->name, arg);
}

static int
applyOption(Settings *s, const Option *o, char *arg, char *why,
    size_t whylen)
{
	char *setting = (char *)s + o->offset;
	char *value = arg + strlen(o->name);

	switch (o->kind) {
	case OPTION_TEXT:
		return copyValue(setting, o->cap, o->name, value, why,
		    whylen);
	case OPTION_SECRET:
		if (copyValue(setting, o->cap, o->name, value, why,
		    whylen) == -1)
			return -1;
		/* as database clients do: from now on the process list and
		 * /proc/PID/cmdline, of the listener and of every worker,
		 * show the value masked */
		memset(value, 'x', strlen(value));
		return 0;
	case OPTION_PORT:
		return readPort((uint32_t *)setting, o->name, value, why,
		    whylen);
	case OPTION_COUNT:
		return readCount((int *)setting, 1, COUNT_LIMIT, o->name, value,
		    why, whylen);
	case OPTION_BATCH:
		return readCount((int *)setting, 0, MYSQL_BATCH_MAX, o->name, value,
		    why, whylen);
	case OPTION_PREFIX_FLAG:
	case OPTION_FLAG:
		*(unsigned char *)setting = 1;
		return 0;
	case OPTION_PROXY_FROM:
		return parseProxyFrom(value, (ProxyFrom *)setting, o->name,
		    why, whylen);
	}
	return 0;
}

int
parseArguments(int argc, char *argv[], Settings *s, char *why,
    size_t whylen)
{
	for (int i = 0; i < argc; i++) {
		for (const Option &o : OPTIONS) {
			if (matches(&o, argv[i]) &&
			    applyOption(s, &o, argv[i], why, whylen) == -1)
				return -1;
		}
	}
	s->mysql_enabled = s->db.mysql_host[0] != '\0';
	s->csv_enabled = s->csvfile[0] != '\0';
	/* the spool keeps what the database did not take: without the
	 * database there is nothing to keep */
	s->spool_enabled = s->mysql_enabled && s->spoolfile[0] != '\0';
	s->metrics_enabled = s->metrics_listen[0] != '\0';
	return s->metrics_enabled ? checkMetricsListen(s->metrics_listen, why,
	    whylen) : 0;
}

int
reportUnknownOptions(FILE *out, int argc, char *argv[])
{
	int unknown = 0;

	/* argv[0] is the program's own path, never an option */
	for (int i = 1; i < argc; i++) {
		const char *arg = argv[i];
		int known = 0;

		if (arg[0] != '-')
			continue;
		for (const Option &o : OPTIONS)
			known |= matches(&o, arg);
		if (known)
			continue;
		/* "--csv-file PATH" is the usual slip: the value goes after = */
		fprintf(out, "voduvuzazozovartcp: ignoring unknown option \"%s\"; "
		    "options take their value as --name=value (see --help)\n", arg);
		unknown++;
	}
	return unknown;
}
