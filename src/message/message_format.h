#ifndef MESSAGE_MESSAGE_FORMAT_H
#define MESSAGE_MESSAGE_FORMAT_H

/*
 * Layout of an inverter message. Numbers are big-endian; only offsets 0 to
 * 78 carry meaning, but a block shorter than MESSAGE_MIN_LENGTH is refused.
 */
constexpr int MESSAGE_MIN_LENGTH = 143;
constexpr int MESSAGE_MAX_LENGTH = 511;	/* what one worker reads at most */

constexpr unsigned char MESSAGE_HEADER[4] = { 0x68, 0x81, 0x41, 0xB0 };

constexpr int OFF_ID = 15;
constexpr int ID_LENGTH = 16;
constexpr int OFF_TEMP = 31;
constexpr int OFF_VPV1 = 33;
constexpr int OFF_VPV2 = 35;
constexpr int OFF_VPV3 = 37;
constexpr int OFF_IPV1 = 39;
constexpr int OFF_IPV2 = 41;
constexpr int OFF_IPV3 = 43;
constexpr int OFF_IAC1 = 45;
constexpr int OFF_IAC2 = 47;
constexpr int OFF_IAC3 = 49;
constexpr int OFF_VAC1 = 51;
constexpr int OFF_VAC2 = 53;
constexpr int OFF_VAC3 = 55;
constexpr int OFF_FAC1 = 57;
constexpr int OFF_PAC1 = 59;
constexpr int OFF_FAC2 = 61;
constexpr int OFF_PAC2 = 63;
constexpr int OFF_FAC3 = 65;
constexpr int OFF_PAC3 = 67;
constexpr int OFF_ETODAY = 69;
constexpr int OFF_ETOTAL = 71;
constexpr int OFF_HTOTAL = 75;

#endif
