#ifndef TESTS_SUPPORT_MARIADB_SERVER_H
#define TESTS_SUPPORT_MARIADB_SERVER_H

#include <mysql.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "message/inverter_reading.h"
#include "support/files.h"

/*
 * A throw-away MariaDB server on a temporary data directory, listening on
 * 127.0.0.1:3306 of the caller's network namespace and on a socket of its
 * own. It holds the database `wattledger`, the user `voduvuzazozovar` and
 * the table from sql/vavevizevoz.sql, set up with the commands of
 * docs/operator-guide.md ("Setting up the database").
 */
struct MariadbServer {
	pid_t pid = -1;
	std::string dir;	/* data directory, socket and logs below it */
	std::string socket;
	int port = 3306;
};

constexpr char DB_NAME[] = "wattledger";
constexpr char DB_USER[] = "voduvuzazozovar";
constexpr char DB_PASS[] = "meter-7";

/* Creates the data directory, starts the server and sets up the database,
 * the user and the table. Returns "" or what went wrong. */
std::string createMariadb(MariadbServer *db);
/* Starts the server on its existing data directory and waits until it
 * answers; returns "" or what went wrong. */
std::string startMariadb(MariadbServer *db);
/* Shuts the server down (SIGTERM to its pid, SIGKILL after 60 s). */
void stopMariadb(MariadbServer *db);
/* Stops the server and removes its data directory. */
void destroyMariadb(MariadbServer *db);

/* The service's options for this server, followed by more. */
std::vector<std::string> serviceDbOptions(
    const std::vector<std::string> &more = {});

/* A connection as the server's root user over its socket, on the database
 * `wattledger`, with the character set binary so that bytes come back as
 * they are stored. nullptr on failure. */
MYSQL *dbConnect(const MariadbServer &db);
/* Runs one statement; returns "" or the server's error text. */
std::string dbExec(MYSQL *conn, const std::string &sql);
/* The rows of a query, each value as its bytes ("NULL" for NULL). */
std::vector<std::vector<std::string>> dbRows(MYSQL *conn,
    const std::string &sql);
/* The client library's own error text and a line end, as the service
 * prints it, for a connect to host and port that fails; "" when the
 * connect succeeds. */
std::string connectErrorFor(const char *host, int port);
/* The first value of the first row, or "" when there is none. */
std::string dbValue(MYSQL *conn, const std::string &sql);

/* The row values after `inverterid` as one comma-separated text, in the
 * order of the statement's columns, and what a reading gives there. */
extern const char ROW_VALUES[];
std::string rowTextFor(const InverterReading &r);
/* "" when `vavevizevoz` holds exactly one row per reading, each with the
 * reading's id and values, and besides them at most one row per optional
 * reading; otherwise the first difference. */
std::string checkRows(MYSQL *conn, const std::vector<InverterReading> &readings,
    const std::vector<InverterReading> &optional = {});

#endif
