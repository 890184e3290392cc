#ifndef MESSAGE_MESSAGE_FORMAT_H
#define MESSAGE_MESSAGE_FORMAT_H

/*
 * Layout of an inverter message. Numbers are big-endian; only offsets 0 to
 * 78 carry meaning, but a block shorter than MESSAGE_MIN_LENGTH is refused.
 * The measured values and their offsets are in message/fields.h.
 */
constexpr int MESSAGE_MIN_LENGTH = 143;
constexpr int MESSAGE_MAX_LENGTH = 511;	/* what one worker reads at most */

constexpr unsigned char MESSAGE_HEADER[4] = { 0x68, 0x81, 0x41, 0xB0 };

constexpr int OFF_ID = 15;
constexpr int ID_LENGTH = 16;

#endif
