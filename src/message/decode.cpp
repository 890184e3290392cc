#include "message/decode.h"

#include <cstdint>
#include <cstring>

#include "message/message_format.h"

/* Every read is checked against the block's length before it touches it;
 * a field beyond the end reads as zero. */
static uint32_t
getBE(const unsigned char *message, int length, int offset, int size)
{
	uint32_t v = 0;

	if (offset < 0 || offset + size > length)
		return 0;
	for (int i = 0; i < size; i++)
		v = (v << 8) | message[offset + i];
	return v;
}

static short
getShort(const unsigned char *message, int length, int offset)
{
	return (short)(uint16_t)getBE(message, length, offset, 2);
}

int
headerMatches(const unsigned char *message, int length)
{
	return length >= (int)sizeof MESSAGE_HEADER &&
	    memcmp(message, MESSAGE_HEADER, sizeof MESSAGE_HEADER) == 0;
}

InverterReading
decodeMessage(const unsigned char *message, int length)
{
	InverterReading r{};

	if (length >= OFF_ID + ID_LENGTH)
		memcpy(r.p_id, message + OFF_ID, ID_LENGTH);
	r.p_id[ID_LENGTH] = '\0';

	r.p_temp = getShort(message, length, OFF_TEMP);
	r.p_vpv1 = getShort(message, length, OFF_VPV1);
	r.p_vpv2 = getShort(message, length, OFF_VPV2);
	r.p_vpv3 = getShort(message, length, OFF_VPV3);
	r.p_ipv1 = getShort(message, length, OFF_IPV1);
	r.p_ipv2 = getShort(message, length, OFF_IPV2);
	r.p_ipv3 = getShort(message, length, OFF_IPV3);
	r.p_iac1 = getShort(message, length, OFF_IAC1);
	r.p_iac2 = getShort(message, length, OFF_IAC2);
	r.p_iac3 = getShort(message, length, OFF_IAC3);
	r.p_vac1 = getShort(message, length, OFF_VAC1);
	r.p_vac2 = getShort(message, length, OFF_VAC2);
	r.p_vac3 = getShort(message, length, OFF_VAC3);
	r.p_fac1 = getShort(message, length, OFF_FAC1);
	r.p_pac1 = getShort(message, length, OFF_PAC1);
	r.p_fac2 = getShort(message, length, OFF_FAC2);
	r.p_pac2 = getShort(message, length, OFF_PAC2);
	r.p_fac3 = getShort(message, length, OFF_FAC3);
	r.p_pac3 = getShort(message, length, OFF_PAC3);
	r.p_etoday = getBE(message, length, OFF_ETODAY, 2);
	r.p_etotal = (int32_t)getBE(message, length, OFF_ETOTAL, 4);
	r.p_htotal = (int32_t)getBE(message, length, OFF_HTOTAL, 4);
	return r;
}
