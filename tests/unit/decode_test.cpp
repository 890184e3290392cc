/*
 * Tests the message decoder and builder. messageFor builds bytes from an InverterReading,
 * decodeMessage reads them back, and the structs are compared byte for byte. Single bytes set at
 * fixed offsets pin the wire layout, the signedness of each field and the header check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "message/build.h"
#include "message/decode.h"
#include "support/messages.h"

namespace {

// The message for an all-zero reading, the base that the tests change byte by byte.
std::vector<unsigned char>
blank(void)
{
	return messageFor(InverterReading{});
}

TEST(Decode, RoundTripsEveryFieldThroughTheBuilder)
{
	InverterReading in = sampleReading();
	std::vector<unsigned char> m = messageFor(in);
	InverterReading out = decodeMessage(m.data());

	// The round trip must give back every byte of the reading, and the built header must pass
	// headerMatches.
	EXPECT_EQ(memcmp(&in, &out, sizeof in), 0);
	EXPECT_TRUE(headerMatches(m.data(), (int)m.size()));
}

TEST(Decode, FieldsSitAtTheirOffsets)
{
	std::vector<unsigned char> m = blank();
	const struct {
		int offset;
		short InverterReading::*field;
	} fields[] = {
		{ 31, &InverterReading::p_temp },
		{ 33, &InverterReading::p_vpv1 }, { 35, &InverterReading::p_vpv2 },
		{ 37, &InverterReading::p_vpv3 }, { 39, &InverterReading::p_ipv1 },
		{ 41, &InverterReading::p_ipv2 }, { 43, &InverterReading::p_ipv3 },
		{ 45, &InverterReading::p_iac1 }, { 47, &InverterReading::p_iac2 },
		{ 49, &InverterReading::p_iac3 }, { 51, &InverterReading::p_vac1 },
		{ 53, &InverterReading::p_vac2 }, { 55, &InverterReading::p_vac3 },
		{ 57, &InverterReading::p_fac1 }, { 59, &InverterReading::p_pac1 },
		{ 61, &InverterReading::p_fac2 }, { 63, &InverterReading::p_pac2 },
		{ 65, &InverterReading::p_fac3 }, { 67, &InverterReading::p_pac3 },
	};
	// Each 16-bit field is big-endian at its offset: 0x12 then 0x34 decodes as 0x1234. Zeroing
	// that field must then equal the blank decode, so no other field reads those two bytes.
	for (const auto &f : fields) {
		std::vector<unsigned char> c = m;
		c[f.offset] = 0x12;
		c[f.offset + 1] = 0x34;
		InverterReading r = decodeMessage(c.data());
		EXPECT_EQ(r.*f.field, 0x1234) << "offset " << f.offset;
		/* nothing else moved */
		r.*f.field = 0;
		InverterReading zero = decodeMessage(m.data());
		EXPECT_EQ(memcmp(&r, &zero, sizeof r), 0) << "offset " << f.offset;
	}
}

TEST(Decode, SignedUnsignedAnd32BitValues)
{
	std::vector<unsigned char> m = blank();
	// Two's complement, big-endian: 0xFF 0x9C is -100. etoday is read unsigned, so 0xFFFF is
	// 65535. etotal and htotal are 32-bit at 71 and 75: 00 00 01 00 gives 256.
	m[31] = 0xFF; m[32] = 0x9C;		/* temp -100 */
	m[59] = 0xFF; m[60] = 0xF6;		/* pac1 -10 */
	m[69] = 0xFF; m[70] = 0xFF;		/* etoday 65535, unsigned */
	m[71] = 0x00; m[72] = 0x00; m[73] = 0x01; m[74] = 0x00;	/* 256 */
	m[75] = 0x80; m[76] = 0x00; m[77] = 0x00; m[78] = 0x00;	/* INT32_MIN */
	InverterReading r = decodeMessage(m.data());

	EXPECT_EQ(r.p_temp, -100);
	EXPECT_EQ(r.p_pac1, -10);
	EXPECT_EQ(r.p_etoday, 65535);
	EXPECT_EQ(r.p_etotal, 256);
	EXPECT_EQ(r.p_htotal, -2147483648L);

	m[71] = 0x80; m[72] = 0x00; m[73] = 0x00; m[74] = 0x00;
	// etotal is signed too: 0x80000000 decodes as negative.
	EXPECT_LT(decodeMessage(m.data()).p_etotal, 0);
	m[75] = 0x7F; m[76] = 0xFF; m[77] = 0xFF; m[78] = 0xFF;
	EXPECT_EQ(decodeMessage(m.data()).p_htotal, 2147483647L);
}

TEST(Decode, IdIsCutAtZeroAndCarriesOtherBytes)
{
	std::vector<unsigned char> m = blank();
	// The id takes the 16 bytes from offset 15 and ends at the first zero. With no zero, all 16
	// bytes are kept, non-ASCII bytes included.
	memcpy(&m[15], "ABCD\0FGHIJKLMNOP", 16);
	EXPECT_STREQ(decodeMessage(m.data()).p_id, "ABCD");

	memcpy(&m[15], "0123456789ABCDEF", 16);
	m[16] = 0xE9;
	m[31] = 'Z';	/* the byte after the id is not part of it */
	InverterReading r = decodeMessage(m.data());
	EXPECT_EQ(strlen(r.p_id), 16u);
	EXPECT_EQ((unsigned char)r.p_id[1], 0xE9);
}

TEST(Decode, BytesAfterOffset78ChangeNothing)
{
	// Builds a 300-byte message; the decoder reads nothing past offset 78.
	std::vector<unsigned char> m = messageFor(sampleReading(), 300);
	InverterReading before = decodeMessage(m.data());
	for (size_t i = 79; i < m.size(); i++)
		m[i] = 0xA5;
	InverterReading after = decodeMessage(m.data());
	EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
}

TEST(Decode, HeaderMustBeExact)
{
	std::vector<unsigned char> m = blank();
	// The first four bytes are the header: flipping one bit in any of them fails the check, and so
	// does a length of 3.
	for (int i = 0; i < 4; i++) {
		std::vector<unsigned char> c = m;
		c[i] ^= 0x01;
		EXPECT_FALSE(headerMatches(c.data(), (int)c.size())) << i;
	}
	EXPECT_FALSE(headerMatches(m.data(), 3));
}

TEST(Build, RefusesATooSmallBuffer)
{
	// buildMessage returns -1 rather than writing into a 142-byte buffer.
	unsigned char buf[142];
	InverterReading r = sampleReading();
	EXPECT_EQ(buildMessage(&r, buf, sizeof buf), -1);
}

} // namespace
