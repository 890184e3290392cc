/*
 * The command line: the input is split at its zero bytes into argv
 * elements (argv[0] included, as the scan reads it too), scanned into a
 * fresh Settings and, when accepted, printed as the banner.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "error_text.h"
#include "metrics/metrics_address.h"
#include "service/arguments.h"
#include "service/settings.h"

namespace {

struct TextOption {
	const char *prefix;
	size_t offset;		/* of the field in Settings */
	size_t cap;
	const char *initial;
};

#define TEXT_OPTION(prefix, member, initial)                                 \
	{ prefix, offsetof(Settings, member), sizeof(Settings{}.member),    \
	  initial }

const TextOption TEXT_OPTIONS[] = {
	TEXT_OPTION("--mysql-host=", db.mysql_host, ""),
	TEXT_OPTION("--mysql-user=", db.mysql_user, "voduvuzazozovar"),
	TEXT_OPTION("--mysql-pass=", db.mysql_pass, ""),
	TEXT_OPTION("--mysql-db=", db.mysql_db, "wattledger"),
	TEXT_OPTION("--csv-file=", csvfile, ""),
	TEXT_OPTION("--listen=", listener.listen_address, ""),
	TEXT_OPTION("--spool-file=", spoolfile, ""),
	TEXT_OPTION("--metrics-listen=", metrics_listen, ""),
};
/* Its last value, unless empty, must also be ADDRESS:PORT. */
const char METRICS_LISTEN_PREFIX[] = "--metrics-listen=";
const char PORT_PREFIX[] = "--mysql-port=";
const char PROXY_FROM_PREFIX[] = "--proxy-from=";

/* Options that take a whole number from min to max. */
const struct {
	const char *prefix;
	int initial, min, max;
	int (*get)(const Settings &s);
} COUNT_OPTIONS[] = {
	{ "--max-workers=", 512, 1, 100000,
	  [](const Settings &s) { return s.listener.max_workers; } },
	{ "--max-per-source=", 32, 1, 100000,
	  [](const Settings &s) { return s.listener.max_per_source; } },
	{ "--mysql-batch=", 0, 0, MYSQL_BATCH_MAX,
	  [](const Settings &s) { return s.db.mysql_batch; } },
};

bool
startsWith(const char *s, const char *prefix)
{
	return strncmp(s, prefix, strlen(prefix)) == 0;
}

const char *
field(const Settings &s, const TextOption &o)
{
	return (const char *)&s + o.offset;
}

/* Each element in a heap block of its exact size, so that a read past its
 * end is caught. */
std::vector<char *>
splitElements(const uint8_t *data, size_t size)
{
	std::vector<char *> argv;
	size_t start = 0;

	for (size_t i = 0; i <= size; i++) {
		if (i < size && data[i] != 0)
			continue;
		char *e = (char *)malloc(i - start + 1);
		memcpy(e, data + start, i - start);
		e[i - start] = '\0';
		argv.push_back(e);
		start = i + 1;
	}
	return argv;
}

void
checkBanner(const Settings &s)
{
	std::string banner = printedText([&](FILE *f) { printBanner(f, &s); });
	bool plain = true;

	FUZZ_CHECK(banner.rfind("VoduvuzAzozovarTCP\n", 0) == 0);
	FUZZ_CHECK(!banner.empty() && banner.back() == '\n');
	for (const auto &o : TEXT_OPTIONS)
		plain = plain && strchr(field(s, o), '\n') == nullptr;
	if (plain) {
		size_t lines = 3 + 4 * s.mysql_enabled + s.csv_enabled +
		    s.spool_enabled + (s.mysql_enabled && s.db.mysql_batch > 0);
		FUZZ_CHECK((size_t)std::count(banner.begin(), banner.end(), '\n') ==
		    lines);
	}

	/* the password never shows: the banner is the same without it */
	Settings other = s;
	memset(other.db.mysql_pass, 0, sizeof other.db.mysql_pass);
	FUZZ_CHECK(printedText([&](FILE *f) { printBanner(f, &other); }) ==
	    banner);
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::vector<char *> argv = splitElements(data, size);
	int argc = (int)argv.size();
	argv.push_back(nullptr);
	/* as given: the scan masks the password in argv itself */
	std::vector<std::string> given(argv.begin(), argv.end() - 1);
	std::vector<const char *> args;
	for (const auto &g : given)
		args.push_back(g.c_str());

	Settings s;
	char error[ERROR_TEXT_SIZE] = "";	/* the size main gives it */
	int rc = parseArguments(argc, argv.data(), &s, error, sizeof error);

	FUZZ_CHECK(rc == 0 || rc == -1);
	/* a refusal names its option in full; an acceptance says nothing */
	FUZZ_CHECK(strlen(error) + 1 < sizeof error);
	if (rc == -1) {
		FUZZ_CHECK(startsWith(error, "voduvuzazozovartcp: --"));
		bool reason = false;
		for (int i = 0; i < argc; i++) {
			reason = reason || startsWith(args[i], PORT_PREFIX) ||
			    startsWith(args[i], PROXY_FROM_PREFIX) ||
			    startsWith(args[i], METRICS_LISTEN_PREFIX);
			for (const auto &c : COUNT_OPTIONS)
				reason = reason || startsWith(args[i], c.prefix);
			for (const auto &o : TEXT_OPTIONS)
				reason = reason || (startsWith(args[i], o.prefix) &&
				    strlen(args[i]) - strlen(o.prefix) >= o.cap);
		}
		FUZZ_CHECK(reason);
	} else {
		FUZZ_CHECK(error[0] == '\0');
		/* the last occurrence of an option wins, whole and never cut */
		for (const auto &o : TEXT_OPTIONS) {
			const char *want = o.initial;
			for (int i = 0; i < argc; i++)
				if (startsWith(args[i], o.prefix))
					want = args[i] + strlen(o.prefix);
			FUZZ_CHECK(strnlen(field(s, o), o.cap) < o.cap);
			FUZZ_CHECK(strcmp(field(s, o), want) == 0);
		}
		/* a count is the last one given, read whole */
		for (const auto &c : COUNT_OPTIONS) {
			const char *want = nullptr;
			for (int i = 0; i < argc; i++)
				if (startsWith(args[i], c.prefix))
					want = args[i] + strlen(c.prefix);
			int got = c.get(s);
			FUZZ_CHECK(got >= c.min && got <= c.max);
			FUZZ_CHECK(want == nullptr ? got == c.initial :
			    strtol(want, nullptr, 10) == got);
		}
		/* the last list given, one entry per comma-separated part */
		const char *list = "";
		for (int i = 0; i < argc; i++)
			if (startsWith(args[i], PROXY_FROM_PREFIX))
				list = args[i] + strlen(PROXY_FROM_PREFIX);
		int entries = *list == '\0' ? 0 :
		    1 + (int)std::count(list, list + strlen(list), ',');
		FUZZ_CHECK(s.listener.proxy_from.count == entries);
		FUZZ_CHECK(entries <= PROXY_FROM_MAX);
		FUZZ_CHECK(s.mysql_enabled == (s.db.mysql_host[0] != '\0'));
		FUZZ_CHECK(s.csv_enabled == (s.csvfile[0] != '\0'));
		FUZZ_CHECK(s.spool_enabled ==
		    (s.mysql_enabled && s.spoolfile[0] != '\0'));
		FUZZ_CHECK(s.metrics_enabled == (s.metrics_listen[0] != '\0'));
		MetricsAddress a;
		char why[ERROR_TEXT_SIZE];
		FUZZ_CHECK(!s.metrics_enabled || parseMetricsAddress(
		    s.metrics_listen, &a, why, sizeof why) == 0);
		checkBanner(s);
		/* no password is left readable in the process's own arguments */
		for (int i = 0; i < argc; i++)
			if (startsWith(argv[i], "--mysql-pass="))
				FUZZ_CHECK(strspn(argv[i] + 13, "x") ==
				    strlen(argv[i] + 13));
	}

	for (int i = 0; i < argc; i++)
		free(argv[i]);
	return 0;
}
