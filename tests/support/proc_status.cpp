/*
 * Reads process facts from /proc. readStat parses a process's state and parent id from its stat
 * file, and children scans every numeric /proc entry for processes whose parent is pid. The other
 * functions count descriptors and zombies, read resident memory, or poll until no child is left.
 */
#include "support/proc_status.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/files.h"
#include "support/wait_until.h"

static bool
readStat(pid_t pid, pid_t *ppid, char *state)
{
	char path[64];
	snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
	std::string stat = readFile(path);
	// The command name in parentheses may itself hold spaces or ')', so parsing starts after the
	// last ')'.
	size_t paren = stat.rfind(')');
	if (paren == std::string::npos)
		return false;
	int pp;
	if (sscanf(stat.c_str() + paren + 1, " %c %d", state, &pp) != 2)
		return false;
	*ppid = pp;
	return true;
}

/* Children of pid in state (any state for 0). */
static std::vector<pid_t>
children(pid_t pid, char state)
{
	std::vector<pid_t> kids;
	DIR *d = opendir("/proc");

	if (d == nullptr)
		return kids;
	while (struct dirent *e = readdir(d)) {
		char *end;
		long p = strtol(e->d_name, &end, 10);
		pid_t ppid;
		char s;
		// Skips /proc entries that are not process ids, such as self.
		if (*end != '\0' || p <= 0)
			continue;
		if (readStat((pid_t)p, &ppid, &s) && ppid == pid &&
		    (state == 0 || s == state))
			kids.push_back((pid_t)p);
	}
	closedir(d);
	return kids;
}

std::vector<pid_t>
childrenOf(pid_t pid)
{
	return children(pid, 0);
}

char
processState(pid_t pid)
{
	pid_t ppid;
	char state;

	return readStat(pid, &ppid, &state) ? state : 0;
}

int
zombieChildren(pid_t pid)
{
	return (int)children(pid, 'Z').size();
}

bool
waitForNoChildren(pid_t pid, int timeout_ms)
{
	return waitUntil([&] { return childrenOf(pid).empty(); }, timeout_ms);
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
