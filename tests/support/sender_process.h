#ifndef TESTS_SUPPORT_SENDER_PROCESS_H
#define TESTS_SUPPORT_SENDER_PROCESS_H

#include <string>
#include <vector>

struct SenderRun {
	int status = -1;	/* exit status, or -1 when it did not exit */
	std::string out;
	std::string err;
};

/* Runs the sender binary with args, standard input from the file in
 * ("" for none), and waits for it to end. */
SenderRun runSender(const std::vector<std::string> &args,
    const std::string &in = "");

#endif
