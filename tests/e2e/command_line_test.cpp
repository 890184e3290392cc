/*
 * What the real binary does with --help, --version and options it does
 * not know: it answers and exits without a banner and without a socket,
 * or names the slip and carries on.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/peer.h"
#include "support/sender_process.h"
#include "support/service_process.h"

namespace {

struct Ended {
	int status;
	std::string out;
	std::string err;
};

Ended
runToEnd(const std::vector<std::string> &args)
{
	ServiceProcess sp = startService(args, false);
	int status = waitService(&sp, 5000);
	Ended e{ status, readFile(sp.out), readFile(sp.err) };
	stopService(&sp);
	return e;
}

TEST(CommandLine, HelpAndVersionAnswerWithoutBannerOrSocket)
{
	const struct {
		std::string arg;
		std::string first_line;
	} cases[] = {
		{ "--help", "Usage: voduvuzazozovartcp [--mysql-host=HOST]" },
		{ "-h", "Usage: voduvuzazozovartcp [--mysql-host=HOST]" },
		{ "--version", "voduvuzazozovartcp 1." },
		{ "-V", "voduvuzazozovartcp 1." },
	};
	for (const auto &c : cases) {
		Ended e = runToEnd({ "--csv-file=x.csv", c.arg });
		ASSERT_TRUE(WIFEXITED(e.status)) << c.arg;
		EXPECT_EQ(WEXITSTATUS(e.status), 0) << c.arg;
		EXPECT_EQ(e.out.rfind(c.first_line, 0), 0u) << c.arg << ": " << e.out;
		EXPECT_EQ(e.out.find("VoduvuzAzozovarTCP"), std::string::npos);
		EXPECT_EQ(e.out.find("Socket opened"), std::string::npos);
		EXPECT_EQ(e.err, "") << c.arg;
		EXPECT_EQ(connectService(), -1) << c.arg;
	}
	/* every option the service takes is in the summary */
	std::string usage = runToEnd({ "--help" }).out;
	for (const char *o : { "--mysql-host=", "--mysql-port=", "--mysql-user=",
	    "--mysql-pass=", "--mysql-db=", "--spool-file=", "--csv-file=", "--silent",
	    "--listen=", "--max-workers=", "--max-per-source=", "--spool-file=",
	    "--check", "--help", "--version" })
		EXPECT_NE(usage.find(o), std::string::npos) << o;
}

TEST(CommandLine, UnknownOptionIsNamedAndIgnored)
{
	ServiceProcess sp = startService({ "--csv-file", "/tmp/x.csv",
	    "--silentish", "-x" });
	EXPECT_EQ(readFile(sp.err),
	    "voduvuzazozovartcp: ignoring unknown option \"--csv-file\"; "
	    "options take their value as --name=value (see --help)\n"
	    "voduvuzazozovartcp: ignoring unknown option \"-x\"; "
	    "options take their value as --name=value (see --help)\n");
	/* the service runs as before: no CSV file, --silentish sets --silent */
	EXPECT_NE(readFile(sp.out).find(" CSV enabled   : 0\n"), std::string::npos);
	stopService(&sp);
}

TEST(CommandLine, SenderAnswersVersionLikeTheService)
{
	SenderRun r = runSender({ "--version" });
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.rfind("voduvuzazozovartcp-send 1.", 0), 0u) << r.out;
	EXPECT_EQ(r.err, "");
	SenderRun h = runSender({ "-h" });
	EXPECT_EQ(h.status, 0);
	EXPECT_NE(h.out.find("-V, --version"), std::string::npos);
}

} // namespace
