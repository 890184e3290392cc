#ifndef TESTS_SUPPORT_PROCESS_H
#define TESTS_SUPPORT_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

/*
 * The states a parent (a shell, a supervisor, a service manager) can leave
 * a process in, and the limits it can set on it.
 */
struct ParentState {
	/* root only: runs as a user that has no other process, with a
	 * process limit of 1, so that every fork it tries fails */
	bool noForks = false;
	int stdoutFd = -1;		/* standard output here instead of out */
	std::vector<int> closed;	/* of 0, 1 and 2: closed at the start */
	bool sigchldBlocked = false;	/* SIGCHLD in the inherited mask */
	bool sigchldIgnored = false;	/* SIGCHLD inherited as ignored */
	long maxFiles = 0;	/* RLIMIT_NOFILE, soft and hard, when above 0 */
};

/*
 * A program to start. It gets descriptors 0 to 2 only, as from a shell,
 * its output appended to files, and dies with the thread that started it,
 * so that nothing outlives a crashed test.
 */
struct Spawn : ParentState {
	std::string program;	/* path of the program, or a name looked up in PATH */
	std::vector<std::string> argv;	/* argv[0] included */
	std::string in;			/* standard input; "" is /dev/null */
	std::string out;		/* standard output, appended */
	std::string err;		/* standard error, appended; may be out */
	std::vector<std::string> env;	/* NAME=value, set over the caller's */
};

/* Starts the program; its pid. Aborts when fork fails. */
pid_t spawnProcess(const Spawn &s);
/* Waits up to timeout_ms for pid to end; its wait status, or -1 when it
 * has not ended (or is no child). A timeout of 0 only looks. */
int waitProcess(pid_t pid, int timeout_ms);
/* SIGTERM, then SIGKILL should pid still run after timeout_ms; its wait
 * status. */
int endProcess(pid_t pid, int timeout_ms);
/* Runs the program to its end; its wait status, or -1 when it was still
 * running after timeout_ms and was killed. */
int runProcess(const Spawn &s, int timeout_ms);

#endif
