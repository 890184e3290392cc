#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "outputs/batch_statement.h"
#include "outputs/writer_protocol.h"
#include "outputs/statement.h"
#include "support/messages.h"

namespace {

std::string
text(void (*make)(TextBuffer *, const uint64_t *, int),
    std::initializer_list<uint64_t> keys)
{
	char buf[512];
	TextBuffer t = textBuffer(buf, sizeof buf);
	make(&t, keys.begin(), (int)keys.size());
	return buf;
}

/* Two readings make one INSERT whose rows are those of the one-row
 * statement, with each reading's own moment. */
TEST(BatchStatement, RowsAreThoseOfTheSingleInsert)
{
	InverterReading a = sampleReading(), b = longestReading();
	char one[STATEMENT_SIZE], many[2 * BATCH_ROW_SIZE + 512];
	TextBuffer t = textBuffer(many, sizeof many);

	formatStatement(one, sizeof one, &a, "INV-0001", "FROM_UNIXTIME(1)");
	std::string single = one;
	std::string head = single.substr(0, single.find("  VALUES ("));
	std::string row = single.substr(single.find("VALUES (") + 7);
	row.pop_back();		/* the ";" */

	appendBatchInsertHead(&t);
	appendBatchRow(&t, true, &a, "INV-0001", "FROM_UNIXTIME(1)");
	appendBatchRow(&t, false, &b, "O\\'Brien", "FROM_UNIXTIME(2)");
	ASSERT_LT(t.len, t.cap);
	std::string got = many;
	ASSERT_EQ(got.substr(0, head.size() + 8), head + " VALUES ");
	got = got.substr(head.size() + 8);
	EXPECT_EQ(got.substr(0, row.size() + 2), row + ",(");
	EXPECT_EQ(got.substr(row.size() + 1, 29), "('O\\'Brien',FROM_UNIXTIME(2),");
	EXPECT_EQ(got.back(), ')');

	/* the longest row, with every id byte escaped, fits its room */
	char room[BATCH_ROW_SIZE];
	TextBuffer r = textBuffer(room, sizeof room);
	appendBatchRow(&r, false, &b, std::string(32, '\\').c_str(),
	    "FROM_UNIXTIME(9999999999)");
	EXPECT_LT(r.len, sizeof room);
}

TEST(BatchStatement, MarkerStatements)
{
	EXPECT_EQ(text(appendMarkerInsert, { 1, 18446744073709551615ULL }),
	    "INSERT INTO `vavevizevoz_stored` (`batch_key`,`reading_keys`) "
	    "VALUES (1,'1,18446744073709551615')");
	EXPECT_EQ(text(appendMarkerInsert, { 7 }),
	    "INSERT INTO `vavevizevoz_stored` (`batch_key`,`reading_keys`) "
	    "VALUES (7,'7')");
	EXPECT_EQ(text(appendMarkerDelete, { 5, 6 }),
	    "DELETE FROM `vavevizevoz_stored` WHERE `batch_key` IN (5,6)");

	char buf[200];
	TextBuffer t = textBuffer(buf, sizeof buf);
	appendBatchLookup(&t, 18446744073709551615ULL);
	EXPECT_STREQ(buf, "SELECT 1 FROM `vavevizevoz_stored` WHERE "
	    "`batch_key`=18446744073709551615");
	t = textBuffer(buf, sizeof buf);
	appendReadingLookup(&t, 42);
	EXPECT_STREQ(buf, "SELECT 1 FROM `vavevizevoz_stored` WHERE "
	    "FIND_IN_SET('42',`reading_keys`) LIMIT 1 LOCK IN SHARE MODE");
}

/*
 * What the writer's "stored" answers rely on: a worker that gives up
 * withdraws its reading and shuts its socket both ways, still reads an
 * answer that came before, and any answer after that fails on the
 * writer's side, so the writer never takes an answer as heard that was
 * not; the writer still reads the withdrawal.
 */
TEST(WriterSocket, AnAnswerAfterTheShutdownFailsForTheWriter)
{
	int sv[2];
	char c = 0;
	uint32_t word = 0;

	ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
	ASSERT_EQ(send(sv[1], "a", 1, MSG_NOSIGNAL), 1);
	ASSERT_EQ(send(sv[0], &WRITER_WITHDRAWN, sizeof WRITER_WITHDRAWN,
	    MSG_NOSIGNAL), (ssize_t)sizeof WRITER_WITHDRAWN);
	ASSERT_EQ(shutdown(sv[0], SHUT_RDWR), 0);
	EXPECT_EQ(recv(sv[0], &c, 1, MSG_DONTWAIT), 1);
	EXPECT_EQ(c, 'a');
	EXPECT_EQ(recv(sv[0], &c, 1, MSG_DONTWAIT), 0);
	errno = 0;
	EXPECT_EQ(send(sv[1], "b", 1, MSG_NOSIGNAL | MSG_DONTWAIT), -1);
	EXPECT_EQ(errno, EPIPE);
	EXPECT_EQ(recv(sv[1], &word, sizeof word, MSG_DONTWAIT),
	    (ssize_t)sizeof word);
	EXPECT_EQ(word, WRITER_WITHDRAWN);
	close(sv[0]);
	close(sv[1]);
}

} // namespace
