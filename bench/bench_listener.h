#ifndef BENCH_BENCH_LISTENER_H
#define BENCH_BENCH_LISTENER_H

/*
 * Opens the baselines' listening socket the way the service opens its own:
 * the resolver's first wildcard address for port 8989, SO_REUSEADDR, the
 * service's backlog. Ends the process when a step fails.
 */
int openBenchListener(void);

#endif
