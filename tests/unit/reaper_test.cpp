#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "service/reaper.h"
#include "support/service_process.h"

namespace {

/* The handler runs between any two instructions of the listener: it must
 * leave errno as it was, or a failure report printed right after it would
 * name the wrong error (waitpid itself ends with ECHILD or 0). */
TEST(Reaper, KeepsErrnoAndReapsEveryEndedWorker)
{
	pid_t kids[3];
	for (pid_t &kid : kids) {
		kid = fork();
		ASSERT_NE(kid, -1);
		if (kid == 0)
			_exit(0);
	}
	for (int i = 0; i < 500 && zombieChildren(getpid()) < 3; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	ASSERT_EQ(zombieChildren(getpid()), 3);

	errno = EADDRINUSE;
	sigchld_handler(SIGCHLD);
	EXPECT_EQ(errno, EADDRINUSE);
	EXPECT_EQ(zombieChildren(getpid()), 0);
	for (pid_t kid : kids)
		EXPECT_EQ(waitpid(kid, nullptr, WNOHANG), -1);

	errno = ENOMEM;
	sigchld_handler(SIGCHLD);	/* nothing left to reap */
	EXPECT_EQ(errno, ENOMEM);
}

} // namespace
