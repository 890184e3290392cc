/*
 * Writes the start-up summary of the settings to out, showing the database details only when that
 * output is on.
 */
#include "service/settings.h"

void
printBanner(FILE *out, const Settings *s)
{
	fprintf(out, "VoduvuzAzozovarTCP\n");
	fprintf(out, " MySQL enabled : %d\n", s->mysql_enabled);
	if (s->mysql_enabled) {
		fprintf(out, " MySQL host    : %s\n", s->db.mysql_host);
		/* the port is shown as a signed number: -1 stays -1 */
		fprintf(out, " MySQL port    : %d\n", (int)s->db.mysql_port);
		fprintf(out, " MySQL user    : %s\n", s->db.mysql_user);
		fprintf(out, " MySQL db      : %s\n", s->db.mysql_db);
		if (s->db.mysql_batch > 0)
			fprintf(out, " MySQL batch   : %d\n", s->db.mysql_batch);
		// The spool line sits inside the database branch, so a spool file without the database
		// output is never shown.
		if (s->spool_enabled)
			fprintf(out, " Spool file    : %s\n", s->spoolfile);
	}
	fprintf(out, " CSV enabled   : %d\n", s->csv_enabled);
	if (s->csv_enabled)
		fprintf(out, " CSV file      : %s\n", s->csvfile);
}
