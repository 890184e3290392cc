#ifndef TESTS_SUPPORT_SERVICE_PROCESS_H
#define TESTS_SUPPORT_SERVICE_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

/* Every test of the service reads its output and watches its workers. */
#include "support/files.h"
#include "support/proc_status.h"
#include "support/process.h"

/* A running instance of the service binary, its output going to files in
 * a fresh temporary directory. */
struct ServiceProcess {
	pid_t pid = -1;
	std::string dir;	/* temporary directory, removed by stopService */
	std::string out;	/* path of its standard output */
	std::string err;	/* path of its standard error */
};

/* The line the service prints once it takes connections. */
inline const std::string READY_LINE = "server: waiting for connections...\n";

/* How the service is started beyond its arguments. */
struct StartConditions : ParentState {
	bool waitReady = true;	/* return once READY_LINE shows */
	/* a command that runs the service: the service's path and args
	 * follow it (for example systemd-socket-activate -l 8989) */
	std::vector<std::string> wrapper;
};

/* Starts the service with args (argv[0] excluded) and TZ=UTC. When
 * waitReady, returns once READY_LINE shows. With noForks (root only) it
 * runs as a user of its own with a process limit of 1, so that every fork
 * fails. */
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
 * its directory; fails the current test when the service does not end on
 * SIGTERM or its standard error holds a sanitizer report. */
void stopService(ServiceProcess *sp);

#endif
