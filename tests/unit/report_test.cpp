/*
 * The report's logic alone: ids made safe for the page, the service's
 * record lines read back, the day's curves, figures and silent marks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "message/record_line.h"
#include "report/calendar.h"
#include "report/day_summary.h"
#include "report/html_text.h"
#include "report/record_row.h"
#include "report/report_data.h"
#include "report/report_options.h"
#include "report/report_page.h"
#include "support/messages.h"

namespace {

std::string
htmlId(const std::string &id)
{
	std::string out;
	appendHtmlId(&out, id.data(), id.size());
	return out;
}

TEST(ReportHtml, IdsOfAnyByteAreShownSafely)
{
	const struct {
		std::string id;
		std::string shown;
	} cases[] = {
		{ "INV-0001", "INV-0001" },
		{ "<script>", "&lt;script&gt;" },
		{ "a\"b'c&d", "a&quot;b&#39;c&amp;d" },
		{ "\" onmouseover=x", "&quot; onmouseover=x" },
		{ "a\\x41", "a\\x5Cx41" },		/* never the same as byte 0x41 */
		{ std::string("\x00\x01\x1f", 3), "\\x00\\x01\\x1F" },
		{ "line\nbreak\r", "line\\x0Abreak\\x0D" },
		{ "\x7f\x80\x9f\xa0", "\\x7F\\x80\\x9F\\xA0" },
		{ "\xad", "\\xAD" },			/* soft hyphen, invisible */
		{ "\xa1\xe9\xff", "\xc2\xa1\xc3\xa9\xc3\xbf" },	/* latin1 in UTF-8 */
		{ "", "" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(htmlId(c.id), c.shown) << "id of " << c.id.size() << " bytes";
}

/* Every byte value, alone and among others: what comes out never holds
 * a byte that could end an attribute or start markup, a control byte, or
 * anything but UTF-8. */
TEST(ReportHtml, NoByteEscapesTheAttribute)
{
	for (int b = 0; b < 256; b++) {
		std::string id = std::string("x") + (char)b + "y";
		std::string shown = htmlId(id);
		SCOPED_TRACE(b);
		EXPECT_EQ(shown.find_first_of("<>\"'"), std::string::npos);
		for (size_t i = 0; i < shown.size(); i++) {
			unsigned char c = (unsigned char)shown[i];
			EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "byte " << i;
			if (c == '&') {
				EXPECT_TRUE(shown.compare(i, 5, "&amp;") == 0 ||
				    shown.compare(i, 4, "&lt;") == 0 ||
				    shown.compare(i, 4, "&gt;") == 0 ||
				    shown.compare(i, 6, "&quot;") == 0 ||
				    shown.compare(i, 5, "&#39;") == 0);
			}
			if (c >= 0x80) {	/* a two-byte sequence, C2 or C3 first */
				ASSERT_TRUE(c == 0xC2 || c == 0xC3);
				ASSERT_LT(i + 1, shown.size());
				EXPECT_EQ((unsigned char)shown[i + 1] & 0xC0, 0x80);
				i++;
			}
		}
	}
}

/* The service's own record line, read back. */
TEST(ReportCsv, RecordLinesOfTheServiceReadBack)
{
	const char *ids[] = { "INV-0001", "a,b", "say \"hi\"", "two\nlines\r\n",
	    "\x01\xff\\" };
	struct tm when = {};
	when.tm_year = 2026 - 1900;
	when.tm_mon = 2;
	when.tm_mday = 29;
	when.tm_hour = 13;
	when.tm_min = 5;
	when.tm_sec = 9;
	for (const char *id : ids) {
		InverterReading r = sampleReading();
		snprintf(r.p_id, sizeof r.p_id, "%s", id);
		r.p_pac1 = 901;
		r.p_pac2 = -5;
		r.p_pac3 = 32767;
		r.p_etoday = 65535;
		char line[RECORD_LINE_SIZE];
		int n = formatRecordLine(line, sizeof line, &r, &when);
		RecordRow row;
		SCOPED_TRACE(line);
		ASSERT_EQ(parseRecordRow(line, (size_t)n - 1, &row), 0);
		EXPECT_EQ(row.id, id);
		EXPECT_EQ(row.power, 901 - 5 + 32767);
		EXPECT_EQ(row.today, 65535);
		EXPECT_EQ(row.when.day, daysFromCivil(2026, 3, 29));
		EXPECT_EQ(row.when.second, 13 * 3600 + 5 * 60 + 9);
		/* a line end in the id leaves the quote open until the last one */
		std::string text(line, (size_t)n - 1);
		size_t cut = text.find('\n');
		if (cut != std::string::npos) {
			EXPECT_TRUE(insideQuotes(text.substr(0, cut)));
		}
		EXPECT_FALSE(insideQuotes(text));
	}
}

TEST(ReportCsv, OtherLinesAreRefused)
{
	std::string good = recordLineFor(sampleReading(), "2026-03-29 13:05:09");
	good.pop_back();
	RecordRow row;
	ASSERT_EQ(parseRecordRow(good.data(), good.size(), &row), 0);

	const std::string bad[] = {
		"",
		good.substr(0, good.size() - 1) + "x",		/* not a number */
		good + ",1",					/* 23 values */
		good.substr(0, good.rfind(',')),		/* 21 values */
		"2026-02-30" + good.substr(10),			/* no such day */
		"2026-03-29 24:00:00" + good.substr(19),
		"2026-03-29T13:05:09" + good.substr(19),
		good.substr(0, 20) + "\"open,id" + good.substr(good.find(',', 20)),
		good.substr(0, 20) + "12345678901234567" + good.substr(good.find(',', 20)),
		good.substr(0, 20) + good.substr(good.find(',', 20)),	/* no id */
		good + "\r",
	};
	for (const std::string &line : bad)
		EXPECT_EQ(parseRecordRow(line.data(), line.size(), &row), -1) << line;
}

TEST(ReportCalendar, DaysAndClockTimes)
{
	long day;
	EXPECT_EQ(parseDay("1970-01-01", &day), 0);
	EXPECT_EQ(day, 0);
	EXPECT_EQ(parseDay("2024-02-29", &day), 0);
	EXPECT_EQ(day, 19782);
	for (const char *bad : { "2023-02-29", "2026-13-01", "2026-00-10",
	    "2026-1-01", "2026-01-01x", "2026/01/01", "", "1900-02-29" })
		EXPECT_EQ(parseDay(bad, &day), -1) << bad;
	EXPECT_EQ(parseDay("2000-02-29", &day), 0);

	for (long d : { -719468L, -1L, 0L, 19782L, 2932896L }) {
		char text[DAY_TEXT_SIZE];
		long back;
		formatDay(text, sizeof text, d);
		if (d >= daysFromCivil(1000, 1, 1)) {
			ASSERT_EQ(parseDay(text, &back), 0) << text;
			EXPECT_EQ(back, d);
		}
	}
}

/* A bad --day= and the sources are told apart from good command lines. */
TEST(ReportOptions, CommandLines)
{
	const struct {
		std::vector<const char *> args;
		int result;
	} cases[] = {
		{ { "--csv-file=r.csv" }, 0 },
		{ { "--mysql-host=db", "--mysql-port=3307", "--day=2026-03-29" }, 0 },
		{ { "--help" }, 0 },
		{ {}, -1 },
		{ { "--csv-file=r.csv", "--mysql-host=db" }, -1 },
		{ { "--csv-file=r.csv", "--day=2026-3-29" }, -1 },
		{ { "--csv-file=r.csv", "--day=1000-12-31" }, -1 },
		{ { "--csv-file=r.csv", "--day=" }, -1 },
		{ { "--mysql-host=db", "--mysql-port=0" }, -1 },
		{ { "--mysql-host=db", "--mysql-port=3306x" }, -1 },
		{ { "--csv-file=r.csv", "--silent" }, -1 },
		{ { "--csv-file", "r.csv" }, -1 },
	};
	for (const auto &c : cases) {
		std::vector<char *> argv = { (char *)"voduvuzazozovartcp-report" };
		for (const char *a : c.args)
			argv.push_back((char *)a);
		ReportOptions o;
		char error[256] = "";
		int rv = parseReportArguments((int)argv.size(), argv.data(), &o,
		    error, sizeof error);
		EXPECT_EQ(rv, c.result) << (c.args.empty() ? "" : c.args.back());
		if (rv == -1) {
			EXPECT_NE(error[0], '\0');
		}
	}
}

/* A day of readings, made reading by reading as the sources do. */
class ReportDay : public ::testing::Test {
protected:
	ReportBuilder b;
	long day = daysFromCivil(2026, 3, 29);

	void SetUp() override
	{
		setenv("TZ", "UTC", 1);
		tzset();
		b.data.day = day;
	}
	void TearDown() override
	{
		unsetenv("TZ");
		tzset();
	}
	void add(const char *id, long d, int hh, int mm, long power, long today)
	{
		addReading(&b, id, { d, hh * 3600 + mm * 60 }, power, today);
	}
	std::vector<DaySummary> summary()
	{
		settleReportData(&b.data);
		return summarizeDay(&b.data);
	}
};

TEST_F(ReportDay, EnergyIsTheCounterOfTheDaysLastReading)
{
	add("A", day, 12, 0, 500, 700);
	add("A", day, 18, 0, 0, 1234);
	add("A", day, 18, 0, 0, 1230);		/* same second, lower counter */
	add("A", day, 9, 0, 2000, 100);		/* the peak, read out of order */
	add("A", day, 10, 0, 2000, 300);	/* as high, later */
	add("A", day + 1, 0, 1, 0, 1);		/* the next day's */
	add("A", day - 1, 23, 59, 0, 999);
	add("A", day - 30, 12, 0, 0, 555);	/* before the days shown */
	auto days = summary();

	ASSERT_EQ(days.size(), 1u);
	EXPECT_EQ(days[0].energy, 1234);
	EXPECT_EQ(days[0].peak_power, 2000);
	EXPECT_EQ(days[0].peak_second, 9 * 3600);
	EXPECT_EQ(days[0].last_second, 18 * 3600);
	const InverterDays &inv = b.data.inverters[0];
	EXPECT_EQ(inv.samples.size(), 5u);
	EXPECT_TRUE(inv.energy[DAYS_SHOWN - 1].known);
	EXPECT_EQ(inv.energy[DAYS_SHOWN - 1].today, 1234);
	EXPECT_EQ(inv.energy[DAYS_SHOWN - 2].today, 999);
	for (int d = 0; d < DAYS_SHOWN - 2; d++)
		EXPECT_FALSE(inv.energy[d].known) << d;
}

TEST_F(ReportDay, SilentMoreThanAnHourBehindAnother)
{
	add("late", day, 18, 0, 0, 10);
	add("hour", day, 17, 0, 0, 10);		/* exactly an hour: not silent */
	add("noon", day, 12, 0, 0, 10);
	add("gone", day - 3, 12, 0, 0, 10);	/* nothing this day */
	add("old", day - 31, 12, 0, 0, 10);	/* nothing in the days shown */
	auto days = summary();

	ASSERT_EQ(b.data.inverters.size(), 4u);
	const char *order[] = { "gone", "hour", "late", "noon" };
	const bool silent[] = { true, false, false, true };
	for (size_t i = 0; i < 4; i++) {
		EXPECT_EQ(b.data.inverters[i].id, order[i]);
		EXPECT_EQ(days[i].silent, silent[i]) << order[i];
	}
	EXPECT_FALSE(days[0].has_readings);
	EXPECT_EQ(totalEnergy(days), 30);
}

TEST_F(ReportDay, CurvesBreakOnlyWhereReadingsAreMissing)
{
	for (int m = 0; m <= 60; m += 15)	/* 15 minutes apart: one line */
		add("A", day, 8, m, 100, 1);
	add("A", day, 9, 16, 100, 1);		/* 16 minutes later: a hole */
	add("A", day, 12, 0, 100, 1);		/* alone */
	summary();
	auto segments = curveSegments(b.data.inverters[0].samples);
	ASSERT_EQ(segments.size(), 3u);
	EXPECT_EQ(segments[0].end - segments[0].first, 5u);
	EXPECT_EQ(segments[1].end - segments[1].first, 1u);
	EXPECT_EQ(segments[2].end - segments[2].first, 1u);
}

/* The clocks go forward from 02:00 to 03:00: readings a minute apart in
 * time are an hour apart on the clock, and still one line. */
TEST_F(ReportDay, NoHoleWhereTheClocksGoForward)
{
	setenv("TZ", "Europe/Berlin", 1);
	tzset();
	add("A", day, 1, 58, 0, 0);
	add("A", day, 1, 59, 0, 0);
	add("A", day, 3, 0, 0, 0);
	add("A", day, 3, 1, 0, 0);
	summary();
	EXPECT_EQ(curveSegments(b.data.inverters[0].samples).size(), 1u);
}

TEST_F(ReportDay, DayWithoutReadingsSaysSo)
{
	add("A", day - 2, 12, 0, 0, 4200);
	summary();
	std::string page = reportPage(&b.data);
	EXPECT_NE(page.find("<p class=\"empty\">No readings on 2026-03-29.</p>"),
	    std::string::npos);
	EXPECT_EQ(page.find("class=\"curve"), std::string::npos);
	EXPECT_NE(page.find("<title>A 2026-03-27: 42.00 kWh</title>"),
	    std::string::npos);
}

} // namespace
