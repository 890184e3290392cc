#ifndef TESTS_SUPPORT_FILES_H
#define TESTS_SUPPORT_FILES_H

#include <string>

/* A fresh directory /tmp/vodu-test-XXXXXX, mode 0700. */
std::string makeTempDir(void);
/* Removes dir and everything below it; errors are ignored. */
void removeTree(const std::string &dir);

/* The whole file as it is now; "" when it cannot be read. */
std::string readFile(const std::string &path);
/* How often needle stands in haystack, without overlaps. */
size_t countText(const std::string &haystack, const std::string &needle);
/* Polls the file until it holds text count times, or the time is up. */
bool waitForText(const std::string &path, const std::string &text,
    int timeout_ms, int count = 1);

#endif
