/*
 * A real Prometheus server scrapes the service's metrics while a known mix
 * of messages arrives and the database is stopped for a while; what
 * Prometheus's own query API then returns must agree with the mix, with
 * the CSV file and with the table.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/http_client.h"
#include "support/database_fixture.h"
#include "support/messages.h"
#include "support/peer.h"
#include "support/process.h"
#include "support/wait_until.h"

namespace {

constexpr int PROMETHEUS_PORT = 9090;

/* The query as a URL's query part needs it. */
std::string
urlEncoded(const std::string &s)
{
	static const char hex[] = "0123456789ABCDEF";
	std::string out;

	for (unsigned char c : s) {
		if (isalnum(c) || c == '_' || c == '.' || c == '-')
			out += (char)c;
		else {
			out += '%';
			out += hex[c >> 4];
			out += hex[c & 15];
		}
	}
	return out;
}

class PrometheusScrape : public ServiceWithDatabase {
protected:
	pid_t prometheus = -1;

	void TearDown() override
	{
		if (prometheus > 0)
			endProcess(prometheus, 10000);
		ServiceWithDatabase::TearDown();
	}

	/* Prometheus with a scrape of the service every second and the
	 * docs' alert rules, its data in the test's directory, its API on
	 * loopback. */
	void startPrometheus(void)
	{
		std::string config = dir + "/prometheus.yml";
		FILE *f = fopen(config.c_str(), "w");
		ASSERT_NE(f, nullptr);
		fprintf(f, "global:\n  scrape_interval: 1s\n"
		    "  evaluation_interval: 1s\n"
		    "rule_files:\n  - %s\n"
		    "scrape_configs:\n  - job_name: voduvuzazozovartcp\n"
		    "    static_configs:\n      - targets: ['%s']\n",
		    ALERT_RULES_FILE, METRICS_TEST_LISTEN);
		fclose(f);
		Spawn s;
		s.program = "prometheus";
		s.argv = { "prometheus", "--config.file=" + config,
		    "--storage.tsdb.path=" + dir + "/tsdb",
		    "--web.listen-address=127.0.0.1:" +
		    std::to_string(PROMETHEUS_PORT) };
		s.out = s.err = dir + "/prometheus.log";
		prometheus = spawnProcess(s);
		ASSERT_TRUE(waitUntil([] {
			return httpGet("/-/ready", "127.0.0.1",
			    PROMETHEUS_PORT).status == 200;
		}, 60000)) << readFile(s.out);
	}

	/* The one value of an instant query, or -1 when there is none. */
	double query(const std::string &expr)
	{
		std::string body = httpGet("/api/v1/query?query=" +
		    urlEncoded(expr), "127.0.0.1", PROMETHEUS_PORT).body;
		/* ..."value":[1797140721.123,"3"]... */
		size_t at = body.find("\"value\":[");
		if (at == std::string::npos)
			return -1;
		at = body.find(",\"", at);
		return at == std::string::npos ? -1 :
		    atof(body.c_str() + at + 2);
	}

	/* Waits until Prometheus has scraped the value want for expr. */
	void expectScraped(const std::string &expr, double want)
	{
		double got = -1;
		EXPECT_TRUE(waitUntil([&] {
			got = query(expr);
			return got == want;
		}, 30000)) << expr << " is " << got << ", not " << want;
	}
};

TEST_F(PrometheusScrape, CountersAgreeWithCsvTableAndSpool)
{
	const std::string P = "voduvuzazozovartcp_";
	sp = startService(serviceDbOptions({ "--silent", "--csv-file=" + csv,
	    "--spool-file=" + dir + "/database.spool",
	    std::string("--metrics-listen=") + METRICS_TEST_LISTEN }));
	startPrometheus();
	expectScraped("up", 1);
	expectScraped(P + "connections_accepted_total", 0);

	std::vector<unsigned char> good = messageFor(sampleReading());
	std::vector<unsigned char> bad = good;
	bad[3] = 0xB1;
	for (int i = 0; i < 4; i++)
		ASSERT_TRUE(sendAndAwaitClose(good));
	ASSERT_TRUE(sendBlock(std::vector<unsigned char>(20, 0x68)));
	ASSERT_TRUE(sendBlock(std::vector<unsigned char>(142, 0x68)));
	ASSERT_TRUE(sendAndAwaitClose(bad));
	ASSERT_TRUE(sendBlock({}));

	/* the database away: three readings wait in the spool */
	stopServer();
	for (int i = 0; i < 3; i++)
		ASSERT_TRUE(sendAndAwaitClose(good));
	expectScraped(P + "spool_readings", 3);
	expectScraped(P + "readings_total{output=\"database\",result="
	    "\"spooled\"}", 3);
	/* the docs' alert for a growing spool goes off */
	expectScraped("count(ALERTS{alertname=\"InverterReadingsAtRisk\"})", 1);

	/* back: the next stored reading brings the three in */
	startServer();
	for (int i = 0; i < 2; i++)
		ASSERT_TRUE(sendAndAwaitClose(good));

	struct {
		std::string expr;
		double want;
	} expected[] = {
		{ "connections_accepted_total", 13 },
		{ "messages_total{outcome=\"handled\"}", 9 },
		{ "messages_total{outcome=\"too_short\"}", 2 },
		{ "messages_total{outcome=\"bad_header\"}", 1 },
		{ "messages_total{outcome=\"no_data\"}", 1 },
		{ "readings_total{output=\"csv\",result=\"stored\"}", 9 },
		{ "readings_total{output=\"csv\",result=\"failed\"}", 0 },
		{ "readings_total{output=\"database\",result=\"stored\"}", 6 },
		{ "readings_total{output=\"database\",result=\"spooled\"}", 3 },
		{ "readings_total{output=\"database\",result=\"lost\"}", 0 },
		{ "readings_total{output=\"database\",result=\"failed\"}", 0 },
		{ "readings_redelivered_total", 3 },
		{ "spool_readings", 0 },
		{ "workers", 0 },
		{ "count(" + P + "readings_total)", 6 },
	};
	for (const auto &e : expected)
		expectScraped(e.expr.rfind("count(", 0) == 0 ? e.expr :
		    P + e.expr, e.want);

	/* the same figures as the file and the table hold */
	EXPECT_EQ(countText(readFile(csv), "\n"), 9u);
	EXPECT_EQ(rowCount(), 9u);
	expectScraped("sum(" + P + "readings_total{output=\"database\","
	    "result=\"stored\"}) + sum(" + P + "readings_redelivered_total)",
	    9);
}

}
