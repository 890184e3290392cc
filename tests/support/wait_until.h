#ifndef TESTS_SUPPORT_WAIT_UNTIL_H
#define TESTS_SUPPORT_WAIT_UNTIL_H

#include <chrono>
#include <thread>

/* Asks done() every 10 ms until it says yes or timeout_ms have passed;
 * done() is asked at least once. Returns its last answer. */
template <typename F>
bool
waitUntil(F done, int timeout_ms)
{
	auto end = std::chrono::steady_clock::now() +
	    std::chrono::milliseconds(timeout_ms);

	for (;;) {
		if (done())
			return true;
		if (std::chrono::steady_clock::now() >= end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
}

#endif
