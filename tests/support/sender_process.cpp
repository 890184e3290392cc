/*
 * Runs the sender once with its output in a temporary directory, then reads both files back and
 * removes the directory.
 */
#include "support/sender_process.h"

#include <sys/wait.h>

#include "support/files.h"
#include "support/process.h"

SenderRun
runSender(const std::vector<std::string> &args, const std::string &in)
{
	SenderRun run;
	std::string dir = makeTempDir();
	Spawn s;

	s.program = SENDER_BINARY;
	s.argv.push_back(SENDER_BINARY);
	s.argv.insert(s.argv.end(), args.begin(), args.end());
	s.in = in;
	s.out = dir + "/stdout";
	s.err = dir + "/stderr";
	/* the sender waits at most 10 s for the service to close */
	int status = runProcess(s, 30000);
	// status stays -1 when runProcess killed the sender at the timeout or a signal ended it.
	if (status != -1 && WIFEXITED(status))
		run.status = WEXITSTATUS(status);
	run.out = readFile(s.out);
	run.err = readFile(s.err);
	removeTree(dir);
	return run;
}
