#ifndef SERVICE_LISTENER_H
#define SERVICE_LISTENER_H

#include "service/proxy_from.h"

/*
 * The listener's own settings. The defaults and what they were chosen
 * from are in docs/operator-guide.md ("Capacity").
 */
struct ListenerSettings {
	/* empty: every local address, IPv6 and IPv4 on one socket */
	char listen_address[256] = "";
	/* live workers at most; at the cap, connections wait in the queue */
	int max_workers = 512;
	/* live workers of one peer address at most; more wait without one */
	int max_per_source = 32;
	/* balancers whose connections begin with a PROXY header; none: off */
	ProxyFrom proxy_from{};
};

struct Settings;

/*
 * Takes the listening socket (passed in by a service manager, or opened
 * as s->listener says) and accepts until SIGTERM or SIGINT, giving each
 * connection a worker with the settings s. Returns 0 after a stop, or the
 * exit status of a failed set-up.
 */
int runListener(const Settings *s);

#endif
