#include "support/service_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include "support/process.h"
#include "support/wait_until.h"

std::string
serviceBinary(void)
{
	return SERVICE_BINARY;
}

ServiceProcess
startService(const std::vector<std::string> &args, bool waitReady,
    bool noForks)
{
	StartConditions c;

	c.waitReady = waitReady;
	c.noForks = noForks;
	return startService(args, c);
}

ServiceProcess
startService(const std::vector<std::string> &args, const StartConditions &c)
{
	ServiceProcess sp;
	Spawn s;

	sp.dir = makeTempDir();
	sp.out = sp.dir + "/stdout";
	sp.err = sp.dir + "/stderr";
	s.argv = c.wrapper;
	s.argv.push_back(SERVICE_BINARY);
	s.argv.insert(s.argv.end(), args.begin(), args.end());
	s.program = s.argv[0];
	s.out = sp.out;
	s.err = sp.err;
	s.env = { "TZ=UTC" };
	/* LeakSanitizer checks at exit from a thread of its own, which the
	 * process limit forbids: it would fail the stop */
	if (c.noForks)
		s.env.push_back("ASAN_OPTIONS=detect_leaks=0");
	static_cast<ParentState &>(s) = c;
	sp.pid = spawnProcess(s);
	if (c.waitReady)
		waitForText(sp.out, READY_LINE, 10000);
	return sp;
}

/* A listening socket on port 8989 (hex 231D) in /proc/net/tcp or tcp6. */
static bool
listeningOn8989(void)
{
	for (const char *path : { "/proc/net/tcp", "/proc/net/tcp6" }) {
		std::istringstream in(readFile(path));
		std::string line;

		while (std::getline(in, line)) {
			char local[64], remote[64];
			unsigned state;

			if (sscanf(line.c_str(), "%*d: %63s %63s %x", local, remote,
			    &state) != 3)
				continue;
			std::string l = local;
			if (state == 0x0A && l.size() > 5 &&
			    l.compare(l.size() - 5, 5, ":231D") == 0)
				return true;
		}
	}
	return false;
}

bool
waitListening(int timeout_ms)
{
	return waitUntil(listeningOn8989, timeout_ms);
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
