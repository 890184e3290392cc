/*
 * Fixture teardown order: peers closed, service stopped, directory removed.
 */
#include "support/service_fixture.h"

#include <unistd.h>

void
ServiceFixture::TearDown()
{
	closePeers();
	stopService(&sp);
	removeTree(dir);
}

void
ServiceFixture::closePeers()
{
	for (int fd : peers)
		close(fd);
	peers.clear();
}
