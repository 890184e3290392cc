#include "support/service_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include "support/process.h"

ServiceProcess
startService(const std::vector<std::string> &args, bool waitReady,
    bool noForks)
{
	ServiceProcess sp;
	Spawn s;

	sp.dir = makeTempDir();
	sp.out = sp.dir + "/stdout";
	sp.err = sp.dir + "/stderr";
	s.program = SERVICE_BINARY;
	s.argv.push_back(SERVICE_BINARY);
	s.argv.insert(s.argv.end(), args.begin(), args.end());
	s.out = sp.out;
	s.err = sp.err;
	s.env = { "TZ=UTC" };
	s.noForks = noForks;
	sp.pid = spawnProcess(s);
	if (waitReady)
		waitForText(sp.out, "server: waiting for connections...\n", 10000);
	return sp;
}

int
waitService(ServiceProcess *sp, int timeout_ms)
{
	int status = waitProcess(sp->pid, timeout_ms);

	if (status != -1)
		sp->pid = -1;
	return status;
}

/*
 * In the sanitized build a memory error, a leak at exit or undefined
 * behaviour in the listener or in any worker is reported on the service's
 * standard error. A worker's report changes nothing else that a test sees,
 * so every test that started the service fails on it here.
 */
static void
expectNoSanitizerReport(const std::string &err)
{
	if (err.find("Sanitizer") != std::string::npos ||
	    err.find("runtime error:") != std::string::npos)
		ADD_FAILURE() << "sanitizer report from the service:\n" << err;
}

void
stopService(ServiceProcess *sp)
{
	if (sp->pid > 0) {
		/* give workers still running a moment to finish their report */
		waitForNoChildren(sp->pid, 2000);
		int status = endProcess(sp->pid, 10000);
		if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
			ADD_FAILURE() << "the service did not end on SIGTERM";
		sp->pid = -1;
	}
	if (!sp->dir.empty()) {
		expectNoSanitizerReport(readFile(sp->err));
		removeTree(sp->dir);
	}
	sp->dir.clear();
}
