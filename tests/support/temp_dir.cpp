#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

std::string
makeTempDir(void)
{
	char tmpl[] = "/tmp/vodu-test-XXXXXX";

	// mkdtemp fills in the X's in place, so tmpl becomes the returned path.
	if (mkdtemp(tmpl) == nullptr) {
		perror("mkdtemp");
		abort();
	}
	return tmpl;
}

void
removeTree(const std::string &dir)
{
	std::error_code ec;
	std::filesystem::remove_all(dir, ec);
}
