/*
 * Runs the --check mode. Each enabled output, the listening port, and the metrics port when on get
 * one probe and one "check:" line. Every check runs even after a failure, so one run shows every
 * problem. The return values are ORed into one flag that becomes EXIT_CHECK.
 */
#include "service/check.h"

#include <cstdio>

#include "exit_status.h"
#include "outputs/appendable.h"
#include "outputs/database_check.h"
#include "service/activation.h"
#include "service/metrics_server.h"
#include "service/net.h"

/* One line per check: what was checked, then "ok" or why it failed. */
static int
report(const char *what, int rv, const char *why)
{
	if (rv == 0)
		printf("check: %s: ok\n", what);
	else
		printf("check: %s: FAILED: %s\n", what, why);
	// rv is passed back unchanged, so callers can OR any nonzero result into their failure flag.
	return rv;
}

/* A socket passed in by the service manager is the one the service would
 * take, so the port is not bound again. */
static int
checkPort(const ListenerSettings *ls)
{
	char what[400], why[512];
	int fd;

	// activatedSocket removes the LISTEN_ variables, so only its first call in a process can find
	// a passed socket.
	switch (activatedSocket(&fd)) {
	case 1:
		printf("check: listening socket %d passed in: ok\n", fd);
		return 0;
	case -1:
		return report("listening socket passed in", -1,
		    "not one listening TCP socket");
	}
	// Without --listen= the line names only the port.
	if (ls->listen_address[0] == '\0')
		snprintf(what, sizeof what, "port %s", PORT_LISTEN);
	else
		snprintf(what, sizeof what, "port %s on %s", PORT_LISTEN,
		    ls->listen_address);
	return report(what, checkListenPort(ls->listen_address, why,
	    sizeof why), why);
}

int
runChecks(const Settings *s)
{
	char what[400], why[512];
	int failed = 0;

	if (s->csv_enabled) {
		snprintf(what, sizeof what, "CSV file %s", s->csvfile);
		failed |= report(what, checkAppendable(s->csvfile, false, why,
		    sizeof why), why);
	} else {
		puts("check: CSV file: off (no --csv-file=)");
	}
	if (s->mysql_enabled) {
		snprintf(what, sizeof what, "database %s on %s port %d as %s",
		    s->db.mysql_db, s->db.mysql_host, (int)s->db.mysql_port,
		    s->db.mysql_user);
		// Cleared so a pass that leaves no note prints a plain "ok", while a note left on success
		// is shown after "ok,".
		why[0] = '\0';
		int rv = checkDatabaseOutput(&s->db, why, sizeof why);
		if (rv == 0 && why[0] != '\0')
			printf("check: %s: ok, %s\n", what, why);
		else
			failed |= report(what, rv, why);
		// The marker table is needed only when readings are batched, so it is checked only then.
		if (s->db.mysql_batch > 0)
			failed |= report("marker table vavevizevoz_stored "
			    "(--mysql-batch=)", checkMarkerTable(&s->db, why,
			    sizeof why), why);
	} else {
		puts("check: database: off (no --mysql-host=)");
	}
	if (s->spool_enabled) {
		snprintf(what, sizeof what, "spool file %s", s->spoolfile);
		/* the drain reads back what was spooled */
		failed |= report(what, checkAppendable(s->spoolfile, true, why,
		    sizeof why), why);
	}
	failed |= checkPort(&s->listener);
	if (s->metrics_enabled) {
		snprintf(what, sizeof what, "metrics port %s", s->metrics_listen);
		failed |= report(what, checkMetricsPort(s->metrics_listen, why,
		    sizeof why), why);
	}
	// failed is nonzero when any report returned nonzero.
	return failed ? EXIT_CHECK : 0;
}
