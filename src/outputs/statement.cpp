#include "outputs/statement.h"

#include <cstdio>

int
formatStatement(char *buf, size_t cap, const InverterReading *r,
    const char *escaped_id)
{
	return snprintf(buf, cap,
	    "INSERT INTO `vavevizevoz` (`inverterid`,`moment`,`temperature`,"
	    "`p_today`,`p_total`,`h_total`,`pv1_u`,`pv1_i`,`pv2_u`,`pv2_i`,"
	    "`pv3_u`,`pv3_i`,`ac1_u`,`ac1_i`,`ac1_f`,`ac1_p`,`ac2_u`,`ac2_i`,"
	    "`ac2_f`,`ac2_p`,`ac3_u`,`ac3_i`,`ac3_f`,`ac3_p`)  VALUES ('%s',"
	    "NOW(),%f,%f,%f,%ld,%f,%f,%f,%f,%f,%f,%f,%f,%f,%d,%f,%f,%f,%d,%f,"
	    "%f,%f,%d);",
	    escaped_id,
	    r->p_temp / 10.0, r->p_etoday / 100.0, r->p_etotal / 10.0,
	    r->p_htotal,
	    r->p_vpv1 / 10.0, r->p_ipv1 / 10.0,
	    r->p_vpv2 / 10.0, r->p_ipv2 / 10.0,
	    r->p_vpv3 / 10.0, r->p_ipv3 / 10.0,
	    r->p_vac1 / 10.0, r->p_iac1 / 10.0, r->p_fac1 / 100.0, r->p_pac1,
	    r->p_vac2 / 10.0, r->p_iac2 / 10.0, r->p_fac2 / 100.0, r->p_pac2,
	    r->p_vac3 / 10.0, r->p_iac3 / 10.0, r->p_fac3 / 100.0, r->p_pac3);
}
