#include <gtest/gtest.h>

#include <string>

#include "message/console_text.h"

namespace {

TEST(ConsoleId, ControlAndHighBytesAreWrittenInHex)
{
	const struct {
		std::string id;
		std::string shown;
	} cases[] = {
		{ "INV-0001", "INV-0001" },
		{ "X\nSkip message\r", "X\\x0ASkip message\\x0D" },
		{ "\x1b[2J\x7f", "\\x1B[2J\\x7F" },
		{ "caf\xc3\xa9 ~", "caf\\xC3\\xA9 ~" },
		{ "a\\x41,\"", "a\\x41,\"" },	/* printable bytes as they are */
		{ std::string(16, '\x01'), [] {
			std::string s;
			for (int i = 0; i < 16; i++)
				s += "\\x01";
			return s;
		}() },
	};
	for (const auto &c : cases) {
		char buf[CONSOLE_ID_SIZE];
		escapeForConsole(buf, sizeof buf, c.id.c_str());
		EXPECT_EQ(buf, c.shown);
	}
}

/* A buffer too small ends the text before an escape, never inside one. */
TEST(ConsoleId, SmallBufferCutsWholeEscapes)
{
	char buf[6];
	escapeForConsole(buf, sizeof buf, "a\nb");
	EXPECT_STREQ(buf, "a\\x0A");
	escapeForConsole(buf, 5, "a\nb");
	EXPECT_STREQ(buf, "a");
}

} // namespace
