#include "message/build.h"

#include <cstdint>
#include <cstring>

#include "message/message_format.h"

static void
putBE(unsigned char *buf, int offset, uint32_t v, int size)
{
	for (int i = size - 1; i >= 0; i--) {
		buf[offset + i] = (unsigned char)(v & 0xff);
		v >>= 8;
	}
}

int
buildMessage(const InverterReading *r, unsigned char *buf, size_t cap)
{
	if (cap < (size_t)MESSAGE_MIN_LENGTH)
		return -1;
	memset(buf, 0, MESSAGE_MIN_LENGTH);
	memcpy(buf, MESSAGE_HEADER, sizeof MESSAGE_HEADER);
	memcpy(buf + OFF_ID, r->p_id, strnlen(r->p_id, ID_LENGTH));

	const struct {
		int offset;
		short value;
	} shorts[] = {
		{ OFF_TEMP, r->p_temp },
		{ OFF_VPV1, r->p_vpv1 }, { OFF_VPV2, r->p_vpv2 }, { OFF_VPV3, r->p_vpv3 },
		{ OFF_IPV1, r->p_ipv1 }, { OFF_IPV2, r->p_ipv2 }, { OFF_IPV3, r->p_ipv3 },
		{ OFF_IAC1, r->p_iac1 }, { OFF_IAC2, r->p_iac2 }, { OFF_IAC3, r->p_iac3 },
		{ OFF_VAC1, r->p_vac1 }, { OFF_VAC2, r->p_vac2 }, { OFF_VAC3, r->p_vac3 },
		{ OFF_FAC1, r->p_fac1 }, { OFF_PAC1, r->p_pac1 },
		{ OFF_FAC2, r->p_fac2 }, { OFF_PAC2, r->p_pac2 },
		{ OFF_FAC3, r->p_fac3 }, { OFF_PAC3, r->p_pac3 },
	};
	for (const auto &f : shorts)
		putBE(buf, f.offset, (uint16_t)f.value, 2);
	putBE(buf, OFF_ETODAY, (uint16_t)r->p_etoday, 2);
	putBE(buf, OFF_ETOTAL, (uint32_t)r->p_etotal, 4);
	putBE(buf, OFF_HTOTAL, (uint32_t)r->p_htotal, 4);
	return MESSAGE_MIN_LENGTH;
}
