#include "service/arguments.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int
startswith(const char *prefix, const char *string)
{
	size_t lenpre = strlen(prefix);
	size_t lenstr = strlen(string);

	if (lenstr < lenpre)
		return 0;
	return memcmp(prefix, string, lenpre) == 0;
}

/* A value that does not fit is refused, never cut: a cut host or path
 * would quietly send readings somewhere else. */
static int
copyValue(char *dst, size_t cap, const char *option, const char *value,
    char *error, size_t errorlen)
{
	size_t len = strlen(value);

	if (len >= cap) {
		snprintf(error, errorlen,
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
readPort(uint32_t *port, const char *option, const char *value, char *error,
    size_t errorlen)
{
	char *end;
	long v;

	errno = 0;
	v = strtol(value, &end, 10);
	if (end == value)
		return 0;
	if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
		snprintf(error, errorlen,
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

/* A count is all digits, from 1 to COUNT_LIMIT: a cap of 0, or one read
 * from "12x", would stop the service from taking readings. */
static int
readCount(int *count, const char *option, const char *value, char *error,
    size_t errorlen)
{
	char *end;
	long v = 0;

	if (*value >= '0' && *value <= '9') {
		errno = 0;
		v = strtol(value, &end, 10);
		if (*end != '\0' || errno == ERANGE)
			v = 0;
	}
	if (v < 1 || v > COUNT_LIMIT) {
		snprintf(error, errorlen,
		    "voduvuzazozovartcp: %s value is not a number from 1 to %ld",
		    option, COUNT_LIMIT);
		return -1;
	}
	*count = (int)v;
	return 0;
}

int
parseArguments(int argc, char *argv[], Settings *s, char *error,
    size_t errorlen)
{
	const struct {
		const char *prefix;
		char *dst;
		size_t cap;
	} texts[] = {
		{ "--mysql-host=", s->db.mysql_host, sizeof s->db.mysql_host },
		{ "--mysql-user=", s->db.mysql_user, sizeof s->db.mysql_user },
		{ "--mysql-pass=", s->db.mysql_pass, sizeof s->db.mysql_pass },
		{ "--mysql-db=", s->db.mysql_db, sizeof s->db.mysql_db },
		{ "--csv-file=", s->csvfile, sizeof s->csvfile },
		{ "--listen=", s->listener.listen_address,
		  sizeof s->listener.listen_address },
	};
	const struct {
		const char *prefix;
		int *dst;
	} counts[] = {
		{ "--max-workers=", &s->listener.max_workers },
		{ "--max-per-source=", &s->listener.max_per_source },
	};
	static const char port_prefix[] = "--mysql-port=";

	for (int i = 0; i < argc; i++) {
		const char *arg = argv[i];

		for (const auto &t : texts) {
			if (startswith(t.prefix, arg) &&
			    copyValue(t.dst, t.cap, t.prefix,
			    arg + strlen(t.prefix), error, errorlen) == -1)
				return -1;
		}
		for (const auto &c : counts) {
			if (startswith(c.prefix, arg) &&
			    readCount(c.dst, c.prefix, arg + strlen(c.prefix),
			    error, errorlen) == -1)
				return -1;
		}
		if (startswith(port_prefix, arg) &&
		    readPort(&s->db.mysql_port, port_prefix,
		    arg + strlen(port_prefix), error, errorlen) == -1)
			return -1;
		if (startswith("--silent", arg))
			s->silent = 1;
	}
	s->mysql_enabled = s->db.mysql_host[0] != '\0';
	s->csv_enabled = s->csvfile[0] != '\0';
	return 0;
}
