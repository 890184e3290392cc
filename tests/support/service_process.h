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

/* Starts the service with args (argv[0] excluded) and TZ=UTC. When
 * waitReady, returns once "server: waiting for connections..." shows.
 * With noForks (root only) it runs as the user nobody with a process limit
 * of 1, so that every fork fails. */
ServiceProcess startService(const std::vector<std::string> &args,
    bool waitReady = true, bool noForks = false);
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
