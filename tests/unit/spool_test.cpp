/*
 * The spool file with real processes appending and draining at once. The
 * drain's "insert" here is taking the reading into a list: what the
 * database does with it is tested against a real server in the e2e tests.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "outputs/spool.h"
#include "outputs/spool_line.h"
#include "support/files.h"
#include "support/messages.h"

namespace {

/* Each id's reading differs in one value too, not only in its id. */
InverterReading
spooledReading(const std::string &id)
{
	InverterReading r = readingWithId(id);
	r.p_pac2 = (short)id.size();
	return r;
}

std::string
lineFor(const std::string &id, SpoolTime arrival = 1772600767)
{
	char buf[SPOOL_LINE_SIZE];
	InverterReading r = spooledReading(id);
	int n = formatSpoolLine(buf, sizeof buf, &r, arrival);
	return std::string(buf, (size_t)n);
}

void
appendRaw(const std::string &path, const std::string &bytes)
{
	std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

/* What the function wrote on standard error. */
template <typename F>
std::string
stderrOf(F f)
{
	std::string dir = makeTempDir();
	std::string file = dir + "/stderr";
	fflush(stderr);
	int saved = dup(2);
	int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	dup2(fd, 2);
	close(fd);
	f();
	fflush(stderr);
	dup2(saved, 2);
	close(saved);
	std::string text = readFile(file);
	removeTree(dir);
	return text;
}

/* Drains the spool to its end (or until stopAfter readings), "storing"
 * each reading by adding its id to ids; returns how many it took. */
int
drain(const std::string &path, std::vector<std::string> *ids,
    int stopAfter = -1)
{
	SpoolDrain d;
	InverterReading r;
	SpoolTime arrival;
	int n = 0;

	if (beginDrain(&d, path.c_str()) != 1)
		return 0;
	while (n != stopAfter && nextSpooled(&d, &r, &arrival) == 1) {
		ids->push_back(r.p_id);
		EXPECT_EQ(markStored(&d), 0);
		n++;
	}
	endDrain(&d);
	return n;
}

class Spool : public ::testing::Test {
protected:
	std::string dir, path;

	void SetUp() override
	{
		dir = makeTempDir();
		path = dir + "/database.spool";
	}
	void TearDown() override { removeTree(dir); }

	void spool(const std::string &id)
	{
		char why[160] = "";
		InverterReading r = spooledReading(id);
		ASSERT_EQ(appendToSpoolFile(path.c_str(), &r, 1772600767, why,
		    sizeof why), 0) << why;
	}
};

TEST_F(Spool, ReadingsDrainInTheirOrderAndTheFileIsCutToEmpty)
{
	EXPECT_FALSE(spoolHasContent(path.c_str()));
	for (const char *id : { "A", "B", "C" })
		spool(id);
	EXPECT_EQ(readFile(path), lineFor("A") + lineFor("B") + lineFor("C"));
	EXPECT_TRUE(spoolHasContent(path.c_str()));

	std::vector<std::string> ids;
	std::string err = stderrOf([&] { EXPECT_EQ(drain(path, &ids), 3); });
	EXPECT_EQ(ids, (std::vector<std::string>{ "A", "B", "C" }));
	EXPECT_EQ(err, "");
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_size, 0);
	EXPECT_FALSE(spoolHasContent(path.c_str()));
}

/* A drain that stops (its insert failed) keeps what is left; the stored
 * lines are marked "done" in place and the next drain goes on after them. */
TEST_F(Spool, AStoppedDrainKeepsTheRestForTheNext)
{
	for (const char *id : { "A", "B", "C", "D" })
		spool(id);
	std::vector<std::string> ids;
	EXPECT_EQ(drain(path, &ids, 2), 2);

	/* the third line was handed out and not marked: its insert failed */
	SpoolDrain d;
	InverterReading r;
	SpoolTime arrival;
	ASSERT_EQ(beginDrain(&d, path.c_str()), 1);
	ASSERT_EQ(nextSpooled(&d, &r, &arrival), 1);
	EXPECT_STREQ(r.p_id, "C");
	EXPECT_EQ(arrival, 1772600767);
	endDrain(&d);

	std::string done = lineFor("A"), doneB = lineFor("B");
	done.replace(0, 4, "done");
	doneB.replace(0, 4, "done");
	EXPECT_EQ(readFile(path), done + doneB + lineFor("C") + lineFor("D"));
	EXPECT_EQ(drain(path, &ids), 2);
	EXPECT_EQ(ids, (std::vector<std::string>{ "A", "B", "C", "D" }));
	EXPECT_EQ(readFile(path), "");
}

TEST_F(Spool, OneDrainAtATime)
{
	spool("A");
	SpoolDrain first, second;
	ASSERT_EQ(beginDrain(&first, path.c_str()), 1);
	/* the lock belongs to the open file, so this counts as another worker */
	EXPECT_EQ(beginDrain(&second, path.c_str()), 0);
	endDrain(&first);
	EXPECT_EQ(beginDrain(&second, path.c_str()), 1);
	endDrain(&second);

	/* and nothing to drain is no drain */
	std::string missing = dir + "/missing.spool";
	EXPECT_EQ(beginDrain(&second, missing.c_str()), 0);
}

/*
 * A worker that dies while draining loses nothing: the next drain goes on
 * at its first unmarked line. The one reading it had stored but not yet
 * marked is stored again (a reading is stored at least once).
 */
TEST_F(Spool, ADrainerThatDiesLosesNothing)
{
	std::vector<std::string> all;
	for (int i = 0; i < 20; i++) {
		all.push_back("R" + std::to_string(i));
		spool(all.back());
	}
	int fds[2];
	ASSERT_EQ(pipe(fds), 0);
	pid_t pid = fork();
	ASSERT_NE(pid, -1);
	if (pid == 0) {
		SpoolDrain d;
		InverterReading r;
		SpoolTime arrival;
		if (beginDrain(&d, path.c_str()) != 1)
			_exit(1);
		for (int i = 0; nextSpooled(&d, &r, &arrival) == 1; i++) {
			/* "stored": the id goes to the parent */
			if (write(fds[1], r.p_id, sizeof r.p_id) != sizeof r.p_id)
				_exit(1);
			if (i == 7)
				raise(SIGKILL);
			markStored(&d);
		}
		_exit(1);
	}
	close(fds[1]);
	int status;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFSIGNALED(status));
	std::vector<std::string> ids;
	char id[sizeof(InverterReading::p_id)];
	while (read(fds[0], id, sizeof id) == (ssize_t)sizeof id)
		ids.push_back(id);
	close(fds[0]);
	ASSERT_EQ(ids.size(), 8u);

	EXPECT_EQ(drain(path, &ids), 13);
	std::map<std::string, int> times;
	for (const auto &i : ids)
		times[i]++;
	for (const auto &i : all)
		EXPECT_EQ(times[i], i == "R7" ? 2 : 1) << i;
	EXPECT_EQ(readFile(path), "");
}

/*
 * A line that cannot be read back is reported and skipped, never inserted:
 * a line torn by a power loss at the end, and one that the next append
 * found torn (it then starts on a line of its own), a changed byte, a
 * block of zero bytes.
 */
TEST_F(Spool, DamagedLinesAreReportedAndSkipped)
{
	std::string torn = lineFor("T").substr(0, 100);
	std::string changed = lineFor("X");
	changed[changed.find("ac1_p=901") + 8] = '2';

	appendRaw(path, lineFor("A") + torn);
	spool("B");
	EXPECT_EQ(readFile(path), lineFor("A") + torn + "\n" + lineFor("B"));
	appendRaw(path, changed + std::string(5000, '\0') + "\n");
	spool("C");
	appendRaw(path, torn);
	off_t a = (off_t)lineFor("A").size();
	off_t x = a + (off_t)torn.size() + 1 + (off_t)lineFor("B").size();
	off_t zeros = x + (off_t)changed.size();
	off_t tail = zeros + 5001 + (off_t)lineFor("C").size();

	std::vector<std::string> ids;
	std::string err = stderrOf([&] { drain(path, &ids); });
	EXPECT_EQ(ids, (std::vector<std::string>{ "A", "B", "C" }));
	std::string shown = torn;	/* the line as reported: 100 bytes */
	std::string pre = "spool " + path + ": damaged line at byte ";
	EXPECT_EQ(err,
	    pre + std::to_string(a) + " skipped, not inserted (no check sum at "
	    "its end): " + shown + "\n" +
	    pre + std::to_string(x) + " skipped, not inserted (check sum does "
	    "not match): " + changed.substr(0, 100) + "...\n" +
	    pre + std::to_string(zeros) + " skipped, not inserted (longer than "
	    "any spool line): " + [] {
		    std::string s;
		    for (int i = 0; i < 100; i++)
			    s += "\\x00";
		    return s;
	    }() + "...\n" +
	    pre + std::to_string(tail) + " skipped, not inserted (no line end, "
	    "torn): " + shown + "\n");
	EXPECT_EQ(readFile(path), "");
}

TEST_F(Spool, AnUnwritableSpoolSaysWhy)
{
	const struct {
		std::string path, why;
	} cases[] = {
		{ dir + "/missing/database.spool", "open: No such file or directory" },
		{ dir, "open: Is a directory" },
		{ "/dev/null", "not a regular file" },
	};
	for (const auto &c : cases) {
		char why[160] = "";
		InverterReading r = sampleReading();
		EXPECT_EQ(appendToSpoolFile(c.path.c_str(), &r, 1, why, sizeof why), -1);
		EXPECT_EQ(std::string(why), c.why);
	}
}

/*
 * Appenders in several processes while drains come and go, each drain
 * running to the end of the file and cutting it whenever it may: every
 * reading is taken exactly once.
 */
TEST_F(Spool, AppendsDuringDrainsAreNeverLost)
{
	const int writers = 6, each = 150;
	std::vector<pid_t> pids;

	for (int w = 0; w < writers; w++) {
		pid_t pid = fork();
		ASSERT_NE(pid, -1);
		if (pid == 0) {
			srand((unsigned)getpid());
			for (int i = 0; i < each; i++) {
				char why[160];
				InverterReading r = spooledReading("W" +
				    std::to_string(w) + "-" + std::to_string(i));
				if (appendToSpoolFile(path.c_str(), &r, 1, why,
				    sizeof why) != 0)
					_exit(1);
				usleep((useconds_t)(rand() % 400));
			}
			_exit(0);
		}
		pids.push_back(pid);
	}
	std::vector<std::string> ids;
	int drains = 0;
	srand(7);
	for (size_t ended = 0; ended < pids.size();) {
		/* bounded like the service's drains, some reaching the end */
		drain(path, &ids, 1 + rand() % 100);
		drains++;
		ended = 0;
		for (pid_t &pid : pids) {
			int status;
			if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
				EXPECT_TRUE(WIFEXITED(status) &&
				    WEXITSTATUS(status) == 0);
				pid = -1;
			}
			ended += pid == -1;
		}
	}
	drain(path, &ids);

	std::map<std::string, int> times;
	for (const auto &i : ids)
		times[i]++;
	EXPECT_EQ(ids.size(), (size_t)(writers * each));
	for (int w = 0; w < writers; w++)
		for (int i = 0; i < each; i++)
			EXPECT_EQ(times["W" + std::to_string(w) + "-" +
			    std::to_string(i)], 1);
	EXPECT_EQ(readFile(path), "");
	EXPECT_GT(drains, 1);
}

} // namespace
