#include "support/service_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

std::string
makeTempDir(void)
{
	char tmpl[] = "/tmp/vodu-test-XXXXXX";

	if (mkdtemp(tmpl) == nullptr) {
		perror("mkdtemp");
		abort();
	}
	return tmpl;
}

void
removeTree(const std::string &dir)
{
	std::error_code ec;
	std::filesystem::remove_all(dir, ec);
}

std::string
readFile(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;

	ss << in.rdbuf();
	return ss.str();
}

size_t
countText(const std::string &haystack, const std::string &needle)
{
	size_t n = 0;

	for (size_t pos = haystack.find(needle); pos != std::string::npos;
	    pos = haystack.find(needle, pos + needle.size()))
		n++;
	return n;
}

bool
waitForText(const std::string &path, const std::string &text, int timeout_ms,
    int count)
{
	auto end = std::chrono::steady_clock::now() +
	    std::chrono::milliseconds(timeout_ms);

	for (;;) {
		if (countText(readFile(path), text) >= (size_t)count)
			return true;
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
}

ServiceProcess
startService(const std::vector<std::string> &args, bool waitReady,
    bool noForks)
{
	ServiceProcess sp;

	sp.dir = makeTempDir();
	sp.out = sp.dir + "/stdout";
	sp.err = sp.dir + "/stderr";
	sp.pid = fork();
	if (sp.pid == -1) {
		perror("fork");
		abort();
	}
	if (sp.pid == 0) {
		int o = open(sp.out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
		int e = open(sp.err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
		if (o == -1 || e == -1 || dup2(o, 1) == -1 || dup2(e, 2) == -1)
			_exit(127);
		/* the service starts as from a shell: descriptors 0 to 2 only */
		close_range(3, ~0U, 0);
		std::vector<char *> argv;
		std::string self = SERVICE_BINARY;
		argv.push_back(self.data());
		std::vector<std::string> copy = args;
		for (auto &a : copy)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		setenv("TZ", "UTC", 1);
		if (noForks) {
			/* The binary may sit below a folder that nobody may
			 * not enter (a checkout in /root, or in a folder made
			 * by mktemp -d): it is opened while still root and run
			 * from that descriptor, which needs no look-up of its
			 * path. */
			struct rlimit one = { 1, 1 };
			int exe = open(SERVICE_BINARY, O_RDONLY | O_CLOEXEC);
			if (exe == -1 || setrlimit(RLIMIT_NPROC, &one) == -1 ||
			    setgroups(0, nullptr) == -1 ||
			    setgid(65534) == -1 || setuid(65534) == -1)
				_exit(127);
			fexecve(exe, argv.data(), environ);
			_exit(127);
		}
		execv(SERVICE_BINARY, argv.data());
		_exit(127);
	}
	if (waitReady)
		waitForText(sp.out, "server: waiting for connections...\n", 10000);
	return sp;
}

int
waitService(ServiceProcess *sp, int timeout_ms)
{
	int status;

	for (int waited = 0; waited <= timeout_ms; waited += 10) {
		pid_t r = waitpid(sp->pid, &status, WNOHANG);
		if (r == sp->pid) {
			sp->pid = -1;
			return status;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return -1;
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
		for (int i = 0; i < 200 && !childrenOf(sp->pid).empty(); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		kill(sp->pid, SIGTERM);
		waitpid(sp->pid, nullptr, 0);
		sp->pid = -1;
	}
	if (!sp->dir.empty()) {
		expectNoSanitizerReport(readFile(sp->err));
		removeTree(sp->dir);
	}
	sp->dir.clear();
}

int
connectService(void)
{
	struct sockaddr_in sin;
	int fd = socket(AF_INET, SOCK_STREAM, 0);

	if (fd == -1)
		return -1;
	memset(&sin, 0, sizeof sin);
	sin.sin_family = AF_INET;
	sin.sin_port = htons(8989);
	sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	if (connect(fd, (struct sockaddr *)&sin, sizeof sin) == -1) {
		close(fd);
		return -1;
	}
	return fd;
}

bool
sendBlock(const std::vector<unsigned char> &bytes)
{
	int fd = connectService();

	if (fd == -1)
		return false;
	bool ok = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
	    (ssize_t)bytes.size();
	close(fd);
	return ok;
}

static bool
readStat(pid_t pid, pid_t *ppid, char *state)
{
	char path[64];
	snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
	std::string stat = readFile(path);
	size_t paren = stat.rfind(')');
	if (paren == std::string::npos)
		return false;
	int pp;
	if (sscanf(stat.c_str() + paren + 1, " %c %d", state, &pp) != 2)
		return false;
	*ppid = pp;
	return true;
}

std::vector<pid_t>
childrenOf(pid_t pid)
{
	std::vector<pid_t> kids;
	DIR *d = opendir("/proc");

	if (d == nullptr)
		return kids;
	while (struct dirent *e = readdir(d)) {
		char *end;
		long p = strtol(e->d_name, &end, 10);
		pid_t ppid;
		char state;
		if (*end != '\0' || p <= 0)
			continue;
		if (readStat((pid_t)p, &ppid, &state) && ppid == pid)
			kids.push_back((pid_t)p);
	}
	closedir(d);
	return kids;
}

int
zombieChildren(pid_t pid)
{
	int n = 0;

	for (pid_t kid : childrenOf(pid)) {
		pid_t ppid;
		char state;
		if (readStat(kid, &ppid, &state) && state == 'Z')
			n++;
	}
	return n;
}

bool
waitForNoChildren(pid_t pid, int timeout_ms)
{
	for (int waited = 0; !childrenOf(pid).empty(); waited += 10) {
		if (waited > timeout_ms)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return true;
}

int
openDescriptors(pid_t pid)
{
	char path[64];
	snprintf(path, sizeof path, "/proc/%d/fd", (int)pid);
	int n = 0;
	DIR *d = opendir(path);

	if (d == nullptr)
		return -1;
	while (struct dirent *e = readdir(d))
		n += e->d_name[0] != '.';
	closedir(d);
	return n;
}

long
residentKb(pid_t pid)
{
	char path[64];
	snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
	std::istringstream in(readFile(path));
	std::string line;

	while (std::getline(in, line)) {
		if (line.rfind("VmRSS:", 0) == 0)
			return atol(line.c_str() + 6);
	}
	return -1;
}
