#ifndef FUZZ_FUZZ_CHECK_H
#define FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>
#include <string>

/* A broken invariant is a finding like a crash: libFuzzer keeps the input. */
#define FUZZ_CHECK(cond)                                                    \
	do {                                                                \
		if (!(cond)) {                                              \
			fprintf(stderr, "%s:%d: invariant broken: %s\n",    \
			    __FILE__, __LINE__, #cond);                     \
			abort();                                            \
		}                                                           \
	} while (0)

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
