#ifndef TESTS_SUPPORT_SERVICE_PROCESS_H
#define TESTS_SUPPORT_SERVICE_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

/* A running instance of the service binary, its output going to files in
 * a fresh temporary directory. */
struct ServiceProcess {
	pid_t pid = -1;
	std::string dir;	/* temporary directory, removed by stopService */
	std::string out;	/* path of its standard output */
	std::string err;	/* path of its standard error */
};

std::string makeTempDir(void);
void removeTree(const std::string &dir);
std::string readFile(const std::string &path);

/*
 * How the service is started beyond its arguments: the states a parent
 * (a shell, a supervisor, a service manager) can leave a process in.
 */
struct StartConditions {
	/* return once "server: waiting for connections..." shows */
	bool waitReady = true;
	/* root only: runs as the user nobody with a process limit of 1, so
	 * that every fork fails */
	bool noForks = false;
	int stdoutFd = -1;	/* standard output here instead of the file */
	std::vector<int> closed;	/* of 0, 1 and 2: closed at the start */
	bool sigchldBlocked = false;	/* SIGCHLD in the inherited mask */
	bool sigchldIgnored = false;	/* SIGCHLD inherited as ignored */
	long maxFiles = 0;	/* RLIMIT_NOFILE, soft and hard, when above 0 */
	/* a command that runs the service: the service's path and args
	 * follow it (for example systemd-socket-activate -l 8989) */
	std::vector<std::string> wrapper;
};

/* Starts the service with args (argv[0] excluded) and TZ=UTC. When
 * waitReady, returns once "server: waiting for connections..." shows.
 * With noForks (root only) it runs as the user nobody with a process limit
 * of 1, so that every fork fails. */
ServiceProcess startService(const std::vector<std::string> &args,
    bool waitReady = true, bool noForks = false);
ServiceProcess startService(const std::vector<std::string> &args,
    const StartConditions &c);
/* The path of the service binary. */
std::string serviceBinary(void);
/* Polls until something listens on TCP port 8989 of this namespace. */
bool waitListening(int timeout_ms);
/* Waits for the service to end by itself; returns its wait status or -1. */
int waitService(ServiceProcess *sp, int timeout_ms);
/* Ends the service (after giving running workers up to 2 s) and removes
 * its directory; fails the current test when its standard error holds a
 * sanitizer report. */
void stopService(ServiceProcess *sp);

/* Polls the file until it holds text count times, or the time is up. */
bool waitForText(const std::string &path, const std::string &text,
    int timeout_ms, int count = 1);
size_t countText(const std::string &haystack, const std::string &needle);

/* Connects to 127.0.0.1:8989; -1 on failure. */
int connectService(void);
/* Connects from the local address source (an IPv4 or IPv6 literal, such as
 * 127.0.0.2 or ::1) to port 8989 at target, by default the loopback
 * address of source's family; -1 on failure. */
int connectServiceFrom(const std::string &source,
    const std::string &target = "");
/* Connects, sends the bytes in one piece and closes. */
bool sendBlock(const std::vector<unsigned char> &bytes);

/* Worker processes of pid still present, zombies included. */
std::vector<pid_t> childrenOf(pid_t pid);
int zombieChildren(pid_t pid);
/* Polls until pid has no child process left; false when the time is up. */
bool waitForNoChildren(pid_t pid, int timeout_ms);
/* Number of open descriptors of pid, from /proc. */
int openDescriptors(pid_t pid);
/* Resident set size of pid in kB, from /proc. */
long residentKb(pid_t pid);

#endif
