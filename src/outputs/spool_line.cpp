#include "outputs/spool_line.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "message/console_text.h"
#include "message/digits.h"
#include "message/fields.h"
#include "message/scaled_value.h"
#include "message/text_buffer.h"

namespace {

const char ARRIVAL_KEY[] = "arrival=";
const char ID_KEY[] = " inverterid=";
const char KEY_KEY[] = " key=";
const char CRC_KEY[] = " crc32=";
constexpr size_t CRC_TEXT_LENGTH = sizeof CRC_KEY - 1 + 8;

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

/* A number up to the next blank, exact at `decimals` decimals and within
 * min to max. Other texts for the same number ("23.50" for 23.5) pass
 * here; the final comparison with the service's own line refuses them. */
bool
takeValue(Reader *rd, int decimals, long min, long max, long *raw)
{
	char text[24];
	size_t n = 0;

	while (rd->p < rd->end && *rd->p != ' ') {
		if (n + 1 == sizeof text)
			return false;
		text[n++] = *rd->p++;
	}
	text[n] = '\0';
	return parseScaled(text, decimals, min, max, raw) == SCALED_OK;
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
escapeForSpoolLine(char *buf, size_t cap, const char *id)
{
	if (cap < 3) {
		if (cap > 0)
			buf[0] = '\0';
		return;
	}
	buf[0] = '"';
	escapeBytes(buf + 1, cap - 2, id, strlen(id), "\"\\");
	size_t n = 1 + strlen(buf + 1);
	buf[n++] = '"';
	buf[n] = '\0';
}

int
formatSpoolLine(char *buf, size_t cap, const InverterReading *r,
    SpoolTime arrival, uint64_t key)
{
	const size_t body = SPOOL_STATE_LENGTH + 1;
	char id[SPOOL_ID_SIZE], value[FIELD_TEXT_SIZE];
	TextBuffer t = textBuffer(buf, cap);

	escapeForSpoolLine(id, sizeof id, r->p_id);
	appendText(&t, "%s %s%lld%s%s", SPOOL_TODO, ARRIVAL_KEY, arrival,
	    ID_KEY, id);
	for (const ReadingField &f : READING_FIELDS) {
		formatScaledExact(value, sizeof value, fieldValue(r, &f), f.decimals);
		appendText(&t, " %s=%s", f.column, value);
	}
	if (key != 0)
		appendText(&t, "%s%016llx", KEY_KEY, (unsigned long long)key);
	if (t.len >= cap)
		return -1;
	appendText(&t, "%s%08x\n", CRC_KEY,
	    (unsigned)spoolLineCrc(buf + body, t.len - body));
	return t.len < cap ? (int)t.len : -1;
}

int
parseSpoolLine(const char *line, size_t len, InverterReading *r,
    SpoolTime *arrival, int *done, const char **why, uint64_t *key)
{
	const size_t body = SPOOL_STATE_LENGTH + 1;
	Reader rd = { line, line + len };
	InverterReading got{};
	SpoolTime when = 0;
	uint32_t crc = 0;
	uint64_t got_key = 0;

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
	ok = ok && takeValue(&rd, 0, 0, SPOOL_ARRIVAL_MAX, &v);
	when = v;
	ok = ok && take(&rd, ID_KEY) && takeId(&rd, got.p_id);
	for (const ReadingField &f : READING_FIELDS) {
		if (!ok)
			break;
		ok = take(&rd, " ") && take(&rd, f.column) && take(&rd, "=") &&
		    takeValue(&rd, f.decimals, fieldMin(&f), fieldMax(&f), &v);
		if (ok)
			setFieldValue(&got, &f, v);
	}
	if (ok && take(&rd, KEY_KEY)) {
		for (int i = 0; ok && i < 16; i++) {
			int d = rd.p < rd.end ? hexDigit(*rd.p++) : -1;
			ok = d >= 0;
			got_key = got_key << 4 | (uint64_t)(ok ? d : 0);
		}
		/* 0 is no key: a line "with" it is not one the service wrote */
		ok = ok && got_key != 0;
	}
	if (!ok || rd.p != rd.end) {
		*why = "not in the form the service writes";
		return -1;
	}

	/* one way only to write each reading: the same line must come out */
	char again[SPOOL_LINE_SIZE];
	int n = formatSpoolLine(again, sizeof again, &got, when, got_key);
	if (n != (int)len + 1 || memcmp(again + body, line + body,
	    len - body) != 0) {
		*why = "not in the form the service writes";
		return -1;
	}
	*r = got;
	*arrival = when;
	if (key != nullptr)
		*key = got_key;
	return 0;
}
