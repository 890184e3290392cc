#include "outputs/spool_line.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

/* The values in the order and under the names of the table's columns. */
struct SpoolField {
	const char *column;
	short InverterReading::*s;	/* one of s and l is set */
	long InverterReading::*l;
	int decimals;
	long min, max;
};

const SpoolField FIELDS[] = {
	{ "temperature", &InverterReading::p_temp, nullptr, 1, SHRT_MIN, SHRT_MAX },
	{ "p_today", nullptr, &InverterReading::p_etoday, 2, 0, 65535 },
	{ "p_total", nullptr, &InverterReading::p_etotal, 1, INT_MIN, INT_MAX },
	{ "h_total", nullptr, &InverterReading::p_htotal, 0, INT_MIN, INT_MAX },
	{ "pv1_u", &InverterReading::p_vpv1, nullptr, 1, SHRT_MIN, SHRT_MAX },
	{ "pv1_i", &InverterReading::p_ipv1, nullptr, 1, SHRT_MIN, SHRT_MAX },
	{ "pv2_u", &InverterReading::p_vpv2, nullptr, 1, SHRT_MIN, SHRT_MAX },
	{ "pv2_i", &InverterReading::p_ipv2, nullptr, 1, SHRT_MIN, SHRT_MAX },
	{ "pv3_u", &InverterReading::p_vpv3, nullptr, 1, SHRT_MIN, SHRT_MAX },
	{ "pv3_i", &InverterReading::p_ipv3, nullptr, 1, SHRT_MIN, SHRT_MAX },
	{ "ac1_u", &InverterReading::p_vac1, nullptr, 1, SHRT_MIN, SHRT_MAX },
	{ "ac1_i", &InverterReading::p_iac1, nullptr, 1, SHRT_MIN, SHRT_MAX },
	{ "ac1_f", &InverterReading::p_fac1, nullptr, 2, SHRT_MIN, SHRT_MAX },
	{ "ac1_p", &InverterReading::p_pac1, nullptr, 0, SHRT_MIN, SHRT_MAX },
	{ "ac2_u", &InverterReading::p_vac2, nullptr, 1, SHRT_MIN, SHRT_MAX },
	{ "ac2_i", &InverterReading::p_iac2, nullptr, 1, SHRT_MIN, SHRT_MAX },
	{ "ac2_f", &InverterReading::p_fac2, nullptr, 2, SHRT_MIN, SHRT_MAX },
	{ "ac2_p", &InverterReading::p_pac2, nullptr, 0, SHRT_MIN, SHRT_MAX },
	{ "ac3_u", &InverterReading::p_vac3, nullptr, 1, SHRT_MIN, SHRT_MAX },
	{ "ac3_i", &InverterReading::p_iac3, nullptr, 1, SHRT_MIN, SHRT_MAX },
	{ "ac3_f", &InverterReading::p_fac3, nullptr, 2, SHRT_MIN, SHRT_MAX },
	{ "ac3_p", &InverterReading::p_pac3, nullptr, 0, SHRT_MIN, SHRT_MAX },
};

const char ARRIVAL_KEY[] = "arrival=";
const char ID_KEY[] = " inverterid=";
const char CRC_KEY[] = " crc32=";
constexpr size_t CRC_TEXT_LENGTH = sizeof CRC_KEY - 1 + 8;
/* arrival times have at most 10 digits: up to the year 2286 */
constexpr long long ARRIVAL_MAX = 9999999999LL;

long
fieldValue(const InverterReading *r, const SpoolField &f)
{
	return f.s != nullptr ? r->*f.s : r->*f.l;
}

/* The value in the table's units, exactly: 235 at one decimal is 23.5. */
int
formatValue(char *buf, size_t cap, long raw, int decimals)
{
	unsigned long magnitude = raw < 0 ? 0UL - (unsigned long)raw :
	    (unsigned long)raw;
	const char *sign = raw < 0 ? "-" : "";

	if (decimals == 0)
		return snprintf(buf, cap, "%s%lu", sign, magnitude);
	unsigned long unit = decimals == 1 ? 10 : 100;
	return snprintf(buf, cap, "%s%lu.%0*lu", sign, magnitude / unit,
	    decimals, magnitude % unit);
}

/* A cursor over the line being read. */
struct Reader {
	const char *p;
	const char *end;
};

bool
take(Reader *rd, const char *text)
{
	size_t n = strlen(text);

	if ((size_t)(rd->end - rd->p) < n || memcmp(rd->p, text, n) != 0)
		return false;
	rd->p += n;
	return true;
}

int
hexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}

/* "..." with \xNN escapes into id; false when it is not such a text of
 * 0 to 16 bytes without a zero byte. */
bool
takeId(Reader *rd, char *id)
{
	size_t n = 0;

	if (!take(rd, "\""))
		return false;
	while (rd->p < rd->end && *rd->p != '"') {
		int c = (unsigned char)*rd->p++;
		if (c == '\\') {
			if (rd->end - rd->p < 3 || rd->p[0] != 'x')
				return false;
			int hi = hexDigit(rd->p[1]), lo = hexDigit(rd->p[2]);
			if (hi < 0 || lo < 0)
				return false;
			c = hi * 16 + lo;
			rd->p += 3;
		}
		if (c == 0 || n == (size_t)ID_LENGTH)
			return false;
		id[n++] = (char)c;
	}
	id[n] = '\0';
	return take(rd, "\"");
}

/* A decimal number with exactly `decimals` decimals, within min to max. */
bool
takeValue(Reader *rd, int decimals, long min, long max, long *raw)
{
	long long v = 0;
	int digits = 0, places = -1;
	bool negative = take(rd, "-");

	for (; rd->p < rd->end && *rd->p != ' '; rd->p++) {
		char c = *rd->p;
		if (c == '.' && places < 0 && decimals > 0 && digits > 0) {
			places = 0;
			continue;
		}
		if (c < '0' || c > '9' || ++digits > 12)
			return false;
		v = v * 10 + (c - '0');
		if (places >= 0)
			places++;
	}
	if (digits == 0 || (decimals > 0 ? places : 0) != decimals)
		return false;
	if (negative)
		v = -v;
	if (v < min || v > max)
		return false;
	*raw = (long)v;
	return true;
}

} // namespace

uint32_t
spoolLineCrc(const char *p, size_t len)
{
	uint32_t crc = 0xFFFFFFFFu;

	/* bit by bit: a line is a few hundred bytes, written once */
	for (size_t i = 0; i < len; i++) {
		crc ^= (unsigned char)p[i];
		for (int bit = 0; bit < 8; bit++)
			crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
	}
	return ~crc;
}

void
formatSafeId(char *buf, size_t cap, const char *id)
{
	static const char hex[] = "0123456789ABCDEF";
	size_t n = 0;

	if (cap < 3) {
		if (cap > 0)
			buf[0] = '\0';
		return;
	}
	buf[n++] = '"';
	for (const unsigned char *p = (const unsigned char *)id; *p != '\0';
	    p++) {
		bool plain = *p >= 0x20 && *p <= 0x7E && *p != '"' && *p != '\\';
		if (n + (plain ? 1 : 4) + 2 > cap)
			break;
		if (plain) {
			buf[n++] = (char)*p;
			continue;
		}
		buf[n++] = '\\';
		buf[n++] = 'x';
		buf[n++] = hex[*p >> 4];
		buf[n++] = hex[*p & 0x0F];
	}
	buf[n++] = '"';
	buf[n] = '\0';
}

int
formatSpoolLine(char *buf, size_t cap, const InverterReading *r,
    long long arrival)
{
	char id[SAFE_ID_SIZE];
	size_t n;
	int w;

	formatSafeId(id, sizeof id, r->p_id);
	w = snprintf(buf, cap, "%s %s%lld%s%s", SPOOL_TODO, ARRIVAL_KEY,
	    arrival, ID_KEY, id);
	if (w < 0 || (size_t)w >= cap)
		return -1;
	n = (size_t)w;
	for (const SpoolField &f : FIELDS) {
		char value[24];
		formatValue(value, sizeof value, fieldValue(r, f), f.decimals);
		w = snprintf(buf + n, cap - n, " %s=%s", f.column, value);
		if (w < 0 || (size_t)w >= cap - n)
			return -1;
		n += (size_t)w;
	}
	size_t body = SPOOL_STATE_LENGTH + 1;
	uint32_t crc = spoolLineCrc(buf + body, n - body);
	w = snprintf(buf + n, cap - n, "%s%08x\n", CRC_KEY, (unsigned)crc);
	if (w < 0 || (size_t)w >= cap - n)
		return -1;
	return (int)(n + (size_t)w);
}

int
parseSpoolLine(const char *line, size_t len, InverterReading *r,
    long long *arrival, int *done, const char **why)
{
	const size_t body = SPOOL_STATE_LENGTH + 1;
	Reader rd = { line, line + len };
	InverterReading got{};
	long long when = 0;
	uint32_t crc = 0;

	if (take(&rd, SPOOL_TODO))
		*done = 0;
	else if (take(&rd, SPOOL_DONE))
		*done = 1;
	else {
		*why = "not a spool line";
		return -1;
	}
	if (len < body + CRC_TEXT_LENGTH ||
	    memcmp(line + len - CRC_TEXT_LENGTH, CRC_KEY, sizeof CRC_KEY - 1) != 0) {
		*why = "no check sum at its end";
		return -1;
	}
	for (size_t i = len - 8; i < len; i++) {
		int d = hexDigit(line[i]);
		if (d < 0) {
			*why = "no check sum at its end";
			return -1;
		}
		crc = crc << 4 | (uint32_t)d;
	}
	size_t checked = len - CRC_TEXT_LENGTH - body;
	if (line[body - 1] != ' ' || spoolLineCrc(line + body, checked) != crc) {
		*why = "check sum does not match";
		return -1;
	}

	/* the check sum matched: what follows refuses only hand-made lines */
	rd.p = line + body;
	rd.end = line + len - CRC_TEXT_LENGTH;
	bool ok = take(&rd, ARRIVAL_KEY);
	long v = 0;
	ok = ok && takeValue(&rd, 0, 0, ARRIVAL_MAX, &v);
	when = v;
	ok = ok && take(&rd, ID_KEY) && takeId(&rd, got.p_id);
	for (const SpoolField &f : FIELDS) {
		if (!ok)
			break;
		ok = take(&rd, " ") && take(&rd, f.column) && take(&rd, "=") &&
		    takeValue(&rd, f.decimals, f.min, f.max, &v);
		if (ok && f.s != nullptr)
			got.*f.s = (short)v;
		else if (ok)
			got.*f.l = v;
	}
	if (!ok || rd.p != rd.end) {
		*why = "not in the form the service writes";
		return -1;
	}

	/* one way only to write each reading: the same line must come out */
	char again[SPOOL_LINE_SIZE];
	int n = formatSpoolLine(again, sizeof again, &got, when);
	if (n != (int)len + 1 || memcmp(again + body, line + body,
	    len - body) != 0) {
		*why = "not in the form the service writes";
		return -1;
	}
	*r = got;
	*arrival = when;
	return 0;
}
