#include "report/database_source.h"

#include <mysql.h>

#include <cstdlib>
#include <cstring>

#include "message/message_format.h"
#include "message/scaled_value.h"

/* A server that does not answer must not hold the timer's run for ever. */
static const unsigned int CONNECT_TIMEOUT = 10;
static const unsigned int READ_WRITE_TIMEOUT = 60;

/* The table stores the id's bytes in latin1: read them back unchanged. */
static const char CONNECTION_CHARSET[] = "latin1";

struct Newest {
	std::string id;
	ClockTime when;
};

static int
tableError(MYSQL *conn, char *error, size_t errorlen)
{
	snprintf(error, errorlen, "cannot read the table vavevizevoz: %s",
	    mysql_error(conn));
	return REPORT_EXIT_TABLE;
}

/* The rows of a query that must succeed, all of them at once. */
static MYSQL_RES *
query(MYSQL *conn, const std::string &sql)
{
	if (mysql_real_query(conn, sql.data(), sql.size()) != 0)
		return nullptr;
	return mysql_store_result(conn);
}

/* The id as an SQL string literal for this connection. */
static std::string
idLiteral(MYSQL *conn, const std::string &id)
{
	char escaped[2 * ID_LENGTH + 1];

	/* ids in the table are at most ID_LENGTH bytes; a longer one of a
	 * table of the user's own is cut, and then matches nothing */
	size_t n = id.size() < (size_t)ID_LENGTH ? id.size() : (size_t)ID_LENGTH;
	mysql_real_escape_string(conn, escaped, id.data(), n);
	return std::string("'") + escaped + "'";
}

/* "moment BETWEEN 'D 00:00:00' AND 'D 23:59:59'": `moment` has whole
 * seconds, so this is the day exactly, in the index's terms. */
static std::string
dayRange(long day)
{
	char text[DAY_TEXT_SIZE], range[80];

	formatDay(text, sizeof text, day);
	snprintf(range, sizeof range,
	    "moment BETWEEN '%s 00:00:00' AND '%s 23:59:59'", text, text);
	return range;
}

static int
readNewest(MYSQL *conn, std::vector<Newest> *newest)
{
	/* one index dive per inverter (a loose index scan), not a table scan */
	MYSQL_RES *res = query(conn, "SELECT inverterid, MAX(moment) "
	    "FROM vavevizevoz GROUP BY inverterid");
	MYSQL_ROW row;

	if (res == nullptr)
		return -1;
	while ((row = mysql_fetch_row(res)) != nullptr) {
		unsigned long *len = mysql_fetch_lengths(res);
		Newest n;
		if (row[0] == nullptr || row[1] == nullptr ||
		    parseClockTime(row[1], len[1], &n.when) == -1)
			continue;
		n.id.assign(row[0], len[0]);
		newest->push_back(n);
	}
	mysql_free_result(res);
	return 0;
}

/* The last p_today of each day shown: the highest of the day's last
 * second, each found through the index. */
static int
readEnergy(MYSQL *conn, InverterDays *inv, long day)
{
	std::string id = idLiteral(conn, inv->id);
	std::string sql = "SELECT ";

	for (int d = 0; d < DAYS_SHOWN; d++) {
		if (d > 0)
			sql += ", ";
		sql += "(SELECT MAX(p_today) FROM vavevizevoz WHERE inverterid = " +
		    id + " AND moment = (SELECT MAX(moment) FROM vavevizevoz "
		    "WHERE inverterid = " + id + " AND " +
		    dayRange(day - (DAYS_SHOWN - 1) + d) + "))";
	}
	MYSQL_RES *res = query(conn, sql);
	if (res == nullptr)
		return -1;
	MYSQL_ROW row = mysql_fetch_row(res);
	for (int d = 0; row != nullptr && d < DAYS_SHOWN; d++) {
		long raw;
		if (row[d] != nullptr &&
		    parseScaled(row[d], 2, 0, 65535, &raw) == SCALED_OK)
			inv->energy[d] = { true, 0, raw };
	}
	mysql_free_result(res);
	return 0;
}

static int
readSamples(MYSQL *conn, InverterDays *inv, long day)
{
	std::string sql = "SELECT moment, p_today, ac1_p + ac2_p + ac3_p "
	    "FROM vavevizevoz WHERE inverterid = " + idLiteral(conn, inv->id) +
	    " AND " + dayRange(day);
	MYSQL_ROW row;

	if (mysql_real_query(conn, sql.data(), sql.size()) != 0)
		return -1;
	/* row by row: the day's rows are never all in memory twice */
	MYSQL_RES *res = mysql_use_result(conn);
	if (res == nullptr)
		return -1;
	while ((row = mysql_fetch_row(res)) != nullptr) {
		unsigned long *len = mysql_fetch_lengths(res);
		ClockTime when;
		long today, power;
		if (row[0] == nullptr || row[1] == nullptr || row[2] == nullptr ||
		    parseClockTime(row[0], len[0], &when) == -1 ||
		    parseScaled(row[1], 2, 0, 65535, &today) != SCALED_OK ||
		    parseScaled(row[2], 0, -3 * 32768L, 3 * 32767L, &power) !=
		    SCALED_OK)
			continue;
		inv->samples.push_back({ when.second, clockInstant(&when), power,
		    today });
	}
	/* a fetch that ended on an error, not at the last row */
	int failed = mysql_errno(conn) != 0;
	mysql_free_result(res);
	return failed ? -1 : 0;
}

int
readDatabaseReport(const ReportOptions *o, ReportData *data, char *error,
    size_t errorlen)
{
	MYSQL *conn = mysql_init(nullptr);
	std::vector<Newest> newest;
	int rv = 0;

	if (conn == nullptr) {
		snprintf(error, errorlen, "cannot connect to the database: "
		    "mysql_init: %s", strerror(ENOMEM));
		return REPORT_EXIT_CONNECT;
	}
	mysql_options(conn, MYSQL_OPT_CONNECT_TIMEOUT, &CONNECT_TIMEOUT);
	mysql_options(conn, MYSQL_OPT_READ_TIMEOUT, &READ_WRITE_TIMEOUT);
	mysql_options(conn, MYSQL_OPT_WRITE_TIMEOUT, &READ_WRITE_TIMEOUT);
	mysql_options(conn, MYSQL_SET_CHARSET_NAME, CONNECTION_CHARSET);
	if (mysql_real_connect(conn, o->mysql_host.c_str(),
	    o->mysql_user.c_str(), o->mysql_pass.c_str(), o->mysql_db.c_str(),
	    o->mysql_port, nullptr, 0) == nullptr) {
		snprintf(error, errorlen, "cannot connect to the database: %s",
		    mysql_error(conn));
		mysql_close(conn);
		return REPORT_EXIT_CONNECT;
	}
	if (readNewest(conn, &newest) == -1) {
		rv = tableError(conn, error, errorlen);
		mysql_close(conn);
		return rv;
	}

	data->day = o->day;
	if (!o->day_given) {
		data->day = localToday();
		for (size_t i = 0; i < newest.size(); i++) {
			if (i == 0 || newest[i].when.day > data->day)
				data->day = newest[i].when.day;
		}
	}
	data->inverters.clear();
	for (const Newest &n : newest) {
		/* nothing of this inverter within the days shown */
		if (n.when.day < data->day - (DAYS_SHOWN - 1))
			continue;
		InverterDays inv = {};
		inv.id = n.id;
		if (readEnergy(conn, &inv, data->day) == -1 ||
		    (inv.energy[DAYS_SHOWN - 1].known &&
		    readSamples(conn, &inv, data->day) == -1)) {
			rv = tableError(conn, error, errorlen);
			break;
		}
		data->inverters.push_back(std::move(inv));
	}
	mysql_close(conn);
	return rv;
}
