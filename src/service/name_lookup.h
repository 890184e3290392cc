#ifndef SERVICE_NAME_LOOKUP_H
#define SERVICE_NAME_LOOKUP_H

/*
 * In a statically linked build, keeps the C library's host, user and
 * service name lookups to the sources built into it (files and DNS). Does
 * nothing in a dynamically linked build.
 */
void limitNameLookups(void);

#endif
