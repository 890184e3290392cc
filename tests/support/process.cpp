#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/wait_until.h"

namespace {

/*
 * A user of its own for each test process: no account has these ids, so
 * no other process counts against the process limit of 1. The user nobody
 * would share it with any process of the machine that runs as nobody,
 * another test run's service among them, and its exec would then fail.
 */
constexpr uid_t LONE_USERS = 0x70000000;

/* more, then the caller's environment: getenv takes the first entry of a
 * name, so more is set over what the caller has. */
std::vector<std::string>
environmentWith(const std::vector<std::string> &more)
{
	std::vector<std::string> env = more;

	for (char **e = environ; *e != nullptr; e++)
		env.push_back(*e);
	return env;
}

std::vector<char *>
pointers(std::vector<std::string> &strings)
{
	std::vector<char *> p;

	for (auto &s : strings)
		p.push_back(s.data());
	p.push_back(nullptr);
	return p;
}

/* Opens path as descriptor target, to be kept across exec. */
bool
openAs(int target, const char *path, int flags)
{
	int fd = open(path, flags | O_CLOEXEC, 0644);

	if (fd == -1)
		return false;
	/* the caller had target closed, so open gave it back */
	if (fd == target)
		return fcntl(fd, F_SETFD, 0) != -1;
	return dup2(fd, target) != -1;
}

/*
 * Leaves root for user and group id, and execs program. The binary may sit
 * below a folder that this user may not enter (a checkout in /root, or in a
 * folder made by mktemp -d): it is opened while still root and run from
 * that descriptor, which needs no look-up of its path.
 */
void
execAlone(uid_t id, const char *program, char **argv, char **envp)
{
	struct rlimit one = { 1, 1 };
	int exe = open(program, O_RDONLY | O_CLOEXEC);

	if (exe == -1 || setrlimit(RLIMIT_NPROC, &one) == -1 ||
	    setgroups(0, nullptr) == -1 || setgid(id) == -1 || setuid(id) == -1)
		return;
	/* a change of user clears the parent-death signal */
	prctl(PR_SET_PDEATHSIG, SIGKILL);
	fexecve(exe, argv, envp);
}

/* Puts the child in the state that s describes; the signal mask is
 * always set, so that nothing of the test's own mask is inherited. */
bool
leaveState(const ParentState &s)
{
	sigset_t mask;

	for (int fd : s.closed)
		close(fd);
	if (s.maxFiles > 0) {
		struct rlimit files = { (rlim_t)s.maxFiles, (rlim_t)s.maxFiles };
		if (setrlimit(RLIMIT_NOFILE, &files) == -1)
			return false;
	}
	if (s.sigchldIgnored)
		signal(SIGCHLD, SIG_IGN);
	sigemptyset(&mask);
	if (s.sigchldBlocked)
		sigaddset(&mask, SIGCHLD);
	return sigprocmask(SIG_SETMASK, &mask, nullptr) == 0;
}

} // namespace

pid_t
spawnProcess(const Spawn &s)
{
	/* everything the child needs is made here: after a fork in a
	 * process with threads, the child may only make system calls */
	std::vector<std::string> argvCopy = s.argv;
	std::vector<std::string> envCopy = environmentWith(s.env);
	std::vector<char *> argv = pointers(argvCopy);
	std::vector<char *> envp = pointers(envCopy);
	const char *in = s.in.empty() ? "/dev/null" : s.in.c_str();
	pid_t parent = getpid();

	pid_t pid = fork();
	if (pid == -1) {
		perror("fork");
		abort();
	}
	if (pid > 0)
		return pid;

	if (!openAs(0, in, O_RDONLY) ||
	    !openAs(1, s.out.c_str(), O_WRONLY | O_CREAT | O_APPEND) ||
	    !openAs(2, s.err.c_str(), O_WRONLY | O_CREAT | O_APPEND) ||
	    (s.stdoutFd != -1 && dup2(s.stdoutFd, 1) == -1))
		_exit(127);
	close_range(3, ~0U, 0);
	if (!leaveState(s))
		_exit(127);
	if (prctl(PR_SET_PDEATHSIG, SIGKILL) == -1 || getppid() != parent)
		_exit(127);
	if (s.noForks)
		execAlone(LONE_USERS + (uid_t)parent, s.program.c_str(),
		    argv.data(), envp.data());
	else if (s.program.find('/') == std::string::npos)
		execvpe(s.program.c_str(), argv.data(), envp.data());
	else
		execve(s.program.c_str(), argv.data(), envp.data());
	_exit(127);
}

int
waitProcess(pid_t pid, int timeout_ms)
{
	int status = -1;
	pid_t r = 0;

	waitUntil([&] {
		return (r = waitpid(pid, &status, WNOHANG)) != 0;
	}, timeout_ms);
	return r == pid ? status : -1;
}

int
endProcess(pid_t pid, int timeout_ms)
{
	int status;

	kill(pid, SIGTERM);
	if ((status = waitProcess(pid, timeout_ms)) == -1) {
		kill(pid, SIGKILL);
		waitpid(pid, &status, 0);
	}
	return status;
}

int
runProcess(const Spawn &s, int timeout_ms)
{
	pid_t pid = spawnProcess(s);
	int status = waitProcess(pid, timeout_ms);

	if (status == -1) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	return status;
}
