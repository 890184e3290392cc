#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/messages.h"
#include "support/peer.h"
#include "support/sender_process.h"
#include "support/service_fixture.h"

namespace {

class Sender : public ServiceFixture {};

/* A value at an edge of every raw type, typed as a person would. */
TEST_F(Sender, RoundTripToConsoleAndCsv)
{
	sp = startService({ "--csv-file=" + csv });

	InverterReading want{};
	strcpy(want.p_id, "ROUND-TRIP-0007");
	want.p_temp = -125;
	want.p_etoday = 65535;
	want.p_etotal = -1;
	want.p_htotal = 2147483647;
	want.p_vpv1 = 3101; want.p_vpv2 = 3102; want.p_vpv3 = 32767;
	want.p_ipv1 = 51; want.p_ipv2 = 52; want.p_ipv3 = -32768;
	want.p_vac1 = 2301; want.p_vac2 = 2302; want.p_vac3 = 2303;
	want.p_iac1 = 41; want.p_iac2 = 42; want.p_iac3 = 43;
	want.p_fac1 = 5001; want.p_fac2 = 5002; want.p_fac3 = -1;
	want.p_pac1 = 901; want.p_pac2 = -32768; want.p_pac3 = 903;

	SenderRun run = runSender({
	    "--id", "ROUND-TRIP-0007", "--temp", "-12.5", "--etoday", "655.35",
	    "--etotal", "-0.1", "--htotal", "2147483647",
	    "--pv1-u", "310.1", "--pv2-u", "310.2", "--pv3-u", "3276.7",
	    "--pv1-i", "5.1", "--pv2-i", "5.2", "--pv3-i=-3276.8",
	    "--ac1-u", "230.1", "--ac2-u", "230.2", "--ac3-u", "230.3",
	    "--ac1-i", "4.1", "--ac2-i", "4.2", "--ac3-i", "4.3",
	    "--ac1-f", "50.01", "--ac2-f", "50.02", "--ac3-f", "-0.01",
	    "--ac1-p", "901", "--ac2-p", "-32768", "--ac3-p", "903" });
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.err, "");

	/* it shows the bytes it sent and the values in the units given */
	std::string dump = hexDumpText(messageFor(want));
	EXPECT_EQ(run.out.substr(0, dump.size()), dump);
	EXPECT_NE(run.out.find("\ntemp    -12.5\n"), std::string::npos) << run.out;
	EXPECT_NE(run.out.find("\netotal  -0.1 kWh\n"), std::string::npos);
	EXPECT_NE(run.out.find("\nac2-p   -32768 W\n"), std::string::npos);
	const std::string sent = "sent 143 bytes to 127.0.0.1 port 8989\n"
	    "the service closed the connection\n";
	EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(),
	    sent.size())), sent);

	/* the sender ends once the service has closed: the CSV line is there */
	std::string line = readFile(csv);
	ASSERT_TRUE(waitForText(sp.out, ",903\n", 10000)) << readFile(sp.out);
	std::string stamp = reportStamp(readFile(sp.out));
	ASSERT_FALSE(stamp.empty());
	EXPECT_NE(readFile(sp.out).find("client: received bytes 143 \n" + dump +
	    reportText(want, stamp)), std::string::npos) << readFile(sp.out);
	EXPECT_EQ(line, recordLineFor(want, stamp));
}

/* --hex sends the bytes as given, even ones the service refuses. */
TEST_F(Sender, HexIsSentVerbatim)
{
	sp = startService({});
	std::vector<unsigned char> bytes = messageFor(sampleReading(), 150);
	bytes[0] = 0x69;
	/* the dump format itself, line ends and all, is valid input */
	std::string hex = hexDumpText(bytes);

	SenderRun run = runSender({ "--hex", hex });
	ASSERT_EQ(run.status, 0) << run.err;
	EXPECT_EQ(run.out, hex +
	    "(the header is not 68 81 41 B0: the service skips it)\n"
	    "sent 150 bytes to 127.0.0.1 port 8989\n"
	    "the service closed the connection\n");
	ASSERT_TRUE(waitForText(sp.out, "Skip message", 10000));
	EXPECT_NE(readFile(sp.out).find("client: received bytes 150 \n" + hex +
	    "Header does not match hex: 68 81 41 B0\nSkip message"),
	    std::string::npos) << readFile(sp.out);
}

TEST_F(Sender, BadInputSendsNothing)
{
	sp = startService({});
	const struct {
		std::vector<std::string> args;
		const char *reason;
	} cases[] = {
		{ { "--temp", "23.45" }, "--temp: 23.45 is finer than the field's step of 0.1" },
		{ { "--id", "SEVENTEEN-CHARS-X" },
		  "--id: \"SEVENTEEN-CHARS-X\" is longer than 16 characters" },
		{ { "--hex", "68 81 4" }, "--hex: \"4\" at position 7 is not a byte in hex" },
	};
	for (const auto &c : cases) {
		SenderRun run = runSender(c.args);
		EXPECT_EQ(run.status, 2) << c.args[0];
		EXPECT_EQ(run.out, "");
		EXPECT_EQ(run.err, std::string("voduvuzazozovartcp-send: ") +
		    c.reason + "\nTry 'voduvuzazozovartcp-send --help'.\n");
	}
	/* a sender that did connect would be seen by now */
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	EXPECT_EQ(countText(readFile(sp.out), "Socket accepted"), 0u);
}

/* A service that cannot start a worker resets the connection: the sender
 * must not report a reading as sent that nobody took. */
TEST_F(Sender, ResetIsAFailure)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to drop to a user with a process limit";
	sp = startService({}, true, true);
	SenderRun run = runSender({ "--id", "RESET-0001" });
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "voduvuzazozovartcp-send: 127.0.0.1 port 8989 reset "
	    "the connection: the message was not taken\n");
	EXPECT_EQ(run.out.find("sent "), std::string::npos) << run.out;
	EXPECT_TRUE(waitForText(sp.err,
	    "fork: Resource temporarily unavailable\n", 5000));
}

TEST_F(Sender, NoServiceIsAFailure)
{
	SenderRun run = runSender({});
	EXPECT_EQ(run.status, 1);
	EXPECT_EQ(run.err, "connect: Connection refused\n");
	EXPECT_EQ(run.out.find("sent "), std::string::npos);
}

} // namespace
