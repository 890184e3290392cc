/*
 * Prints the command-line summary and the version line to a stream the caller chooses; both
 * functions only write to out and keep no state.
 */
#include "service/arguments.h"

#ifndef VODU_VERSION
// A build may define VODU_VERSION, for instance with a compiler -D option; without one, the
// version line reads unknown.
#define VODU_VERSION "unknown"
#endif

void
printUsage(FILE *out)
{
	// The whole summary is one literal joined from adjacent string pieces and written by fputs, so
	// a percent sign in it is printed as is and needs no doubling, unlike in a printf format. Each
	// line carries its own newline, and a new option line keeps the columns by padding with spaces
	// to the description column. The text gives the synopsis forms, each option's default and the
	// exit statuses 0 to 7; nothing in this function derives them from the settings, so they
	// change only by editing these lines.
	fputs(
	    "Usage: voduvuzazozovartcp [--mysql-host=HOST] [--mysql-port=PORT]\n"
	    "                          [--mysql-user=USER] [--mysql-pass=PASSWORD]\n"
	    "                          [--mysql-defaults-file=PATH]\n"
	    "                          [--mysql-db=DATABASE] [--mysql-batch=N]\n"
	    "                          [--spool-file=PATH]\n"
	    "                          [--csv-file=PATH] [--silent] [--listen=ADDRESS]\n"
	    "                          [--max-workers=N] [--max-per-source=N]\n"
	    "                          [--proxy-from=LIST]\n"
	    "                          [--metrics-listen=ADDRESS:PORT]\n"
	    "       voduvuzazozovartcp --check [OPTION]...\n"
	    "       voduvuzazozovartcp --help | --version\n"
	    "\n"
	    "Receives one inverter message per TCP connection on port 8989, decodes\n"
	    "it and writes the reading to the console, to a CSV file and to the\n"
	    "MySQL/MariaDB table vavevizevoz. Nothing is sent back.\n"
	    "Options take their value as \"--csv-file=readings.csv\".\n"
	    "\n"
	    "  --mysql-host=HOST      database server; turns the database output on\n"
	    "  --mysql-port=PORT      its TCP port (default 3306)\n"
	    "  --mysql-user=USER      database user (default voduvuzazozovar)\n"
	    "  --mysql-pass=PASSWORD  its password (default none); masked in the\n"
	    "                         process list, but see --mysql-defaults-file=\n"
	    "  --mysql-defaults-file=PATH\n"
	    "                         option file whose [client] group gives the\n"
	    "                         password (password=...); --mysql-pass= wins\n"
	    "  --mysql-db=DATABASE    database holding the table (default wattledger)\n"
	    "  --mysql-batch=N        one database writer stores up to N readings per\n"
	    "                         transaction over one connection (default 0:\n"
	    "                         each worker stores its own over its own)\n"
	    "  --spool-file=PATH      file that keeps the readings the database did not\n"
	    "                         take, until a later insert succeeds\n"
	    "  --csv-file=PATH        CSV file to append record lines to; turns the\n"
	    "                         CSV output on\n"
	    "  --silent               no report and no record line on the console\n"
	    "  --listen=ADDRESS       listen on this address only (default: every\n"
	    "                         address, IPv6 and IPv4), port 8989\n"
	    "  --max-workers=N        live workers at most (default 512); more\n"
	    "                         connections wait in the kernel's queue\n"
	    "  --max-per-source=N     live workers of one peer address at most\n"
	    "                         (default 32); more wait without a worker\n"
	    "  --proxy-from=LIST      load balancers, as addresses or prefixes parted\n"
	    "                         by commas, whose connections begin with a PROXY\n"
	    "                         header (version 1 or 2) naming the sender\n"
	    "  --metrics-listen=ADDRESS:PORT\n"
	    "                         answer GET /metrics (Prometheus) there, as\n"
	    "                         127.0.0.1:9898 or [::1]:9898 (default off)\n"
	    "  --check                check each output and the port with these\n"
	    "                         options, then exit; nothing is stored\n"
	    "  -h, --help             print this summary and exit\n"
	    "  -V, --version          print the program's name and version and exit\n"
	    "\n"
	    "Exit status: 0 stopped or checked, 1 signal handler, 2 address resolution,\n"
	    "3 socket, 4 bind, 5 listen, 6 bad option value, 7 a check failed.\n",
	    out);
}

void
printVersion(FILE *out)
{
	// The version is passed as an argument, not pasted into the format, so any text the build
	// defines prints literally; with no definition the line is the program's name followed by
	// unknown.
	fprintf(out, "voduvuzazozovartcp %s\n", VODU_VERSION);
}
