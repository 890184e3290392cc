#ifndef TESTS_SUPPORT_DATABASE_FIXTURE_H
#define TESTS_SUPPORT_DATABASE_FIXTURE_H

#include <mysql.h>

#include <gtest/gtest.h>

#include "support/mariadb_server.h"
#include "support/service_fixture.h"

/* The one server of a test executable, started before its first test. */
MariadbServer &testDatabase(void);

class MariadbEnvironment : public ::testing::Environment {
public:
	void SetUp() override;
	void TearDown() override;
};

/*
 * A test of the service with its database: beside what ServiceFixture
 * gives, a connection to the emptied table. TearDown stops the service,
 * leaves the server as the next test expects it (running, not frozen, its
 * global sql_mode and time_zone at their defaults, the table under its own
 * name) and closes the connection.
 */
class ServiceWithDatabase : public ServiceFixture {
protected:
	MYSQL *conn = nullptr;

	void SetUp() override;
	void TearDown() override;

	/* Shuts the server down, conn closed first. */
	void stopServer();
	/* Starts it again and opens conn anew. */
	void startServer();
	/* A server that the test stopped or froze runs again, and conn is
	 * open when the server answers. */
	void serverBack();
	/* The rows of `vavevizevoz` that match where. */
	size_t rowCount(const std::string &where = "1");
};

#endif
