#ifndef TESTS_SUPPORT_SERVICE_FIXTURE_H
#define TESTS_SUPPORT_SERVICE_FIXTURE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/service_process.h"

/*
 * A test that starts the service: a temporary directory for the files the
 * test gives it, and the service in sp. TearDown closes the connections in
 * peers, stops the service and removes the directory.
 */
class ServiceFixture : public ::testing::Test {
protected:
	ServiceProcess sp;
	std::string dir = makeTempDir();
	std::string csv = dir + "/readings.csv";	/* when the test asks for one */
	std::vector<int> peers;	/* connections the test keeps open */

	void TearDown() override;

	void closePeers();

	std::string out() { return readFile(sp.out); }
	std::string err() { return readFile(sp.err); }
};

#endif
