#include <gtest/gtest.h>

#include "support/database_fixture.h"

/* Test executables that need a database start one server for all their
 * tests; the whole executable runs in one private network namespace. */
int
main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	::testing::AddGlobalTestEnvironment(new MariadbEnvironment);
	return RUN_ALL_TESTS();
}
