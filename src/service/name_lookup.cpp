#include "service/name_lookup.h"

#ifdef VODU_STATIC_LINK
#include <nss.h>

#include <cstdio>

/*
 * A static program cannot safely load the C library's lookup modules: one
 * named in nsswitch.conf beyond files and dns (systemd, mdns, resolve...)
 * would bring a second C library into a worker and crash it. The database
 * client is the only one that looks names up: the server's host name, and
 * the user and service names it falls back to.
 */
void
limitNameLookups(void)
{
	static const struct {
		const char *db;
		const char *sources;
	} lookups[] = {
		{ "hosts", "files dns" },
		{ "passwd", "files" },
		{ "group", "files" },
		{ "services", "files" },
	};

	for (const auto &l : lookups)
		if (__nss_configure_lookup(l.db, l.sources) == -1)
			perror("__nss_configure_lookup");
}
#else
void
limitNameLookups(void)
{
}
#endif
