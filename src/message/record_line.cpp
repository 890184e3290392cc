#include "message/record_line.h"

#include <cstdio>
#include <cstring>

#include "message/message_format.h"

void
formatTimestamp(char *buf, size_t cap, const struct tm *arrival)
{
	if (strftime(buf, cap, "%Y-%m-%d %H:%M:%S", arrival) == 0 && cap > 0)
		buf[0] = '\0';
}

/*
 * An id holding a comma, a double quote or a line end would shift the
 * columns or forge a line of its own, so such an id alone is written as a
 * quoted field with its double quotes doubled. Any other id goes as it is.
 */
static void
formatIdField(char *buf, size_t cap, const char *id)
{
	size_t n = 0;

	if (strpbrk(id, ",\"\r\n") == nullptr) {
		snprintf(buf, cap, "%s", id);
		return;
	}
	buf[n++] = '"';
	for (const char *p = id; *p != '\0' && n + 3 < cap; p++) {
		if (*p == '"')
			buf[n++] = '"';
		buf[n++] = *p;
	}
	buf[n++] = '"';
	buf[n] = '\0';
}

int
formatRecordLine(char *buf, size_t cap, const InverterReading *r,
    const struct tm *arrival)
{
	char timebuffer[TIMESTAMP_SIZE];
	char id[2 * ID_LENGTH + 3];

	formatTimestamp(timebuffer, sizeof timebuffer, arrival);
	formatIdField(id, sizeof id, r->p_id);
	return snprintf(buf, cap,
	    "%s,%s,%f,%f,%f,%ld,%f,%f,%f,%f,%f,%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,%f,%f,%d\n",
	    timebuffer, id,
	    r->p_temp / 10.0, r->p_etoday / 100.0, r->p_etotal / 10.0,
	    r->p_htotal,
	    r->p_vpv1 / 10.0, r->p_ipv1 / 10.0,
	    r->p_vpv2 / 10.0, r->p_ipv2 / 10.0,
	    r->p_vpv3 / 10.0, r->p_ipv3 / 10.0,
	    r->p_vac1 / 10.0, r->p_iac1 / 10.0, r->p_fac1 / 100.0, r->p_pac1,
	    r->p_vac2 / 10.0, r->p_iac2 / 10.0, r->p_fac2 / 100.0, r->p_pac2,
	    r->p_vac3 / 10.0, r->p_iac3 / 10.0, r->p_fac3 / 100.0, r->p_pac3);
}
