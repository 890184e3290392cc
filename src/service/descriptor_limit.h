#ifndef SERVICE_DESCRIPTOR_LIMIT_H
#define SERVICE_DESCRIPTOR_LIMIT_H

/*
 * Raises the soft limit on open descriptors to wanted, or as far as the
 * hard limit allows. Returns the soft limit now in force, or -1 reported.
 */
long raiseDescriptorLimit(long wanted);

#endif
