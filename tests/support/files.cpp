/*
 * File helpers for tests: a private temporary directory, reading a whole file, counting text in
 * it, and polling a file until some text appears a given number of times.
 */
#include "support/files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/wait_until.h"

std::string
makeTempDir(void)
{
	char tmpl[] = "/tmp/vodu-test-XXXXXX";

	if (mkdtemp(tmpl) == nullptr) {
		perror("mkdtemp");
		abort();
	}
	// mkdtemp replaces the X's of tmpl in place, so tmpl now holds the created path.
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

	// Each search resumes after the end of the last match, so "aaaa" holds "aa" twice, not three
	// times.
	for (size_t pos = haystack.find(needle); pos != std::string::npos;
	    pos = haystack.find(needle, pos + needle.size()))
		n++;
	return n;
}

bool
waitForText(const std::string &path, const std::string &text, int timeout_ms,
    int count)
{
	return waitUntil([&] {
		// Each poll reads the file afresh; a file not yet there reads as "" and counts zero.
		return countText(readFile(path), text) >= (size_t)count;
	}, timeout_ms);
}
