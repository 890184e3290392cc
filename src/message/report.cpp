#include "message/report.h"

#include "message/record_line.h"

void
printReport(FILE *out, const InverterReading *r, const struct tm *arrival)
{
	char timebuffer[TIMESTAMP_SIZE];
	char line[RECORD_LINE_SIZE];

	formatTimestamp(timebuffer, sizeof timebuffer, arrival);
	fprintf(out, "Time    : %s \n", timebuffer);
	fprintf(out, "Serial  : %s     \n", r->p_id);
	fprintf(out, "Temp    : %f     \n", r->p_temp / 10.0);
	fprintf(out, "E-Today : %f kWh \n", r->p_etoday / 100.0);
	fprintf(out, "E-Total : %f kWh \n", r->p_etotal / 10.0);
	fprintf(out, "H-Total : %ld H   \n", r->p_htotal);
	fprintf(out, "PV 1 U  : %f V \n", r->p_vpv1 / 10.0);
	fprintf(out, "PV 1 I  : %f A \n", r->p_ipv1 / 10.0);
	fprintf(out, "PV 2 U  : %f V \n", r->p_vpv2 / 10.0);
	fprintf(out, "PV 2 I  : %f A \n", r->p_ipv2 / 10.0);
	fprintf(out, "PV 3 U  : %f V \n", r->p_vpv3 / 10.0);
	fprintf(out, "PV 3 I  : %f A \n", r->p_ipv3 / 10.0);
	fprintf(out, "AC1 U   : %f V \n", r->p_vac1 / 10.0);
	fprintf(out, "AC1 I   : %f A \n", r->p_iac1 / 10.0);
	fprintf(out, "AC1 ?   : %f ? \n", r->p_fac1 / 100.0);
	fprintf(out, "AC1 P   : %d W \n", r->p_pac1);
	fprintf(out, "AC2 U   : %f V \n", r->p_vac2 / 10.0);
	fprintf(out, "AC2 I   : %f A \n", r->p_iac2 / 10.0);
	fprintf(out, "AC2 ?   : %f ? \n", r->p_fac2 / 100.0);
	fprintf(out, "AC2 P   : %d W \n", r->p_pac2);
	fprintf(out, "AC3 V   : %f V \n", r->p_vac3 / 10.0);
	fprintf(out, "AC3 I   : %f A \n", r->p_iac3 / 10.0);
	fprintf(out, "AC3 ?   : %f ? \n", r->p_fac3 / 100.0);
	fprintf(out, "AC3 P   : %d W \n", r->p_pac3);
	formatRecordLine(line, sizeof line, r, arrival);
	fputs(line, out);
}
