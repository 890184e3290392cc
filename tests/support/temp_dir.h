#ifndef TESTS_SUPPORT_TEMP_DIR_H
#define TESTS_SUPPORT_TEMP_DIR_H

#include <string>

/* A fresh directory /tmp/vodu-test-XXXXXX, mode 0700. */
std::string makeTempDir(void);
/* Removes dir and everything below it; errors are ignored. */
void removeTree(const std::string &dir);

#endif
