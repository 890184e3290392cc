#include "support/sender_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/service_process.h"

SenderRun
runSender(const std::vector<std::string> &args)
{
	SenderRun run;
	std::string dir = makeTempDir();
	std::string out = dir + "/stdout", err = dir + "/stderr";

	pid_t pid = fork();
	if (pid == -1) {
		perror("fork");
		abort();
	}
	if (pid == 0) {
		int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (o == -1 || e == -1 || dup2(o, 1) == -1 || dup2(e, 2) == -1)
			_exit(127);
		std::vector<std::string> copy = args;
		std::vector<char *> argv;
		std::string self = SENDER_BINARY;
		argv.push_back(self.data());
		for (auto &a : copy)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		execv(SENDER_BINARY, argv.data());
		_exit(127);
	}
	int status;
	/* the sender waits at most 10 s for the service to close */
	for (int waited = 0; waited < 30000; waited += 10) {
		if (waitpid(pid, &status, WNOHANG) == pid) {
			run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
			pid = -1;
			break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	if (pid > 0) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	run.out = readFile(out);
	run.err = readFile(err);
	removeTree(dir);
	return run;
}
