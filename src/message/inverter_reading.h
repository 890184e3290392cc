#ifndef MESSAGE_INVERTER_READING_H
#define MESSAGE_INVERTER_READING_H

/* The decoded contents of one inverter message, in raw units. */
struct InverterReading {
	char p_id[17];		/* up to 16 characters, cut at a zero byte */
	short p_temp;
	short p_vpv1, p_vpv2, p_vpv3;
	short p_ipv1, p_ipv2, p_ipv3;
	short p_vac1, p_vac2, p_vac3;
	short p_iac1, p_iac2, p_iac3;
	short p_fac1, p_fac2, p_fac3;
	short p_pac1, p_pac2, p_pac3;
	long p_etoday;
	long p_etotal;
	long p_htotal;
};

static_assert(sizeof(long) == 8, "the 64-bit fields are printed with %ld");

#endif
