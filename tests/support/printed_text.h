#ifndef TESTS_SUPPORT_PRINTED_TEXT_H
#define TESTS_SUPPORT_PRINTED_TEXT_H

#include <cstdio>
#include <cstdlib>
#include <string>

/* What print wrote to a FILE, as the console would get it. */
template <typename F>
std::string
printedText(F print)
{
	char *buf = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&buf, &len);

	if (f == nullptr) {
		perror("open_memstream");
		abort();
	}
	print(f);
	fclose(f);
	std::string text(buf, len);
	free(buf);
	return text;
}

#endif
