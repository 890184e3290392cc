#include "support/proc_status.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/text.h"
#include "support/wait_until.h"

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
