/*
 * Converts between civil dates and day numbers counted from 1970-01-01, and reads and writes the
 * fixed "YYYY-MM-DD" and "YYYY-MM-DD HH:MM:SS" texts through them. parseDay and parseClockTime
 * share readDate, which checks the separators and the month's real length before converting. The
 * format functions go back through civilFromDays. clockInstant hands a wall-clock time to mktime
 * in the local zone.
 */
#include "report/calendar.h"

#include <cstdio>

/* The civil calendar as day numbers, with eras of 400 years so that the
 * arithmetic holds for every year without tables or the C library's
 * time zone. */
long
daysFromCivil(int year, int month, int mday)
{
	// Years start in March here, so the leap day is a year's last day.
	long y = month <= 2 ? year - 1 : year;
	// Floor division for negative years keeps yoe within 0 to 399.
	long era = (y >= 0 ? y : y - 399) / 400;
	long yoe = y - era * 400;
	long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + mday - 1;
	long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;

	// 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4*146097+135080-719468
	// is 0.
	return era * 146097 + doe - 719468;
}

void
civilFromDays(long day, int *year, int *month, int *mday)
{
	// Day 0 of this count is 0000-03-01, the start of an era.
	long z = day + 719468;
	long era = (z >= 0 ? z : z - 146096) / 146097;
	long doe = z - era * 146097;
	// Dropping the leap days keeps yoe at 399 even for the era's last day, doe 146096.
	long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
	long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
	// mp counts months from March, 0 to 11.
	long mp = (5 * doy + 2) / 153;

	*mday = (int)(doy - (153 * mp + 2) / 5 + 1);
	*month = (int)(mp < 10 ? mp + 3 : mp - 9);
	*year = (int)(yoe + era * 400 + (*month <= 2));
}

/* n decimal digits at text; -1 when one of them is not a digit */
static int
digits(const char *text, int n)
{
	int v = 0;

	for (int i = 0; i < n; i++) {
		if (text[i] < '0' || text[i] > '9')
			return -1;
		v = v * 10 + (text[i] - '0');
	}
	return v;
}

static int
daysInMonth(int year, int month)
{
	static const int DAYS[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
	int leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;

	return month == 2 && leap ? 29 : DAYS[month - 1];
}

/* the date in the first 10 bytes of text */
static int
readDate(const char *text, long *day)
{
	int year = digits(text, 4);
	int month = digits(text + 5, 2);
	int mday = digits(text + 8, 2);

	if (year < 0 || text[4] != '-' || text[7] != '-' || month < 1 ||
	    month > 12 || mday < 1 || mday > daysInMonth(year, month))
		return -1;
	*day = daysFromCivil(year, month, mday);
	return 0;
}

int
parseDay(const char *text, long *day)
{
	// Stops at an early zero byte, so readDate never reads past a shorter text.
	for (int i = 0; i < 10; i++) {
		if (text[i] == '\0')
			return -1;
	}
	if (text[10] != '\0')
		return -1;
	return readDate(text, day);
}

int
parseClockTime(const char *text, size_t len, ClockTime *t)
{
	// Only 19 bytes pass, and readDate takes the first 10.
	if (len != CLOCK_TEXT_SIZE - 1 || text[10] != ' ' ||
	    readDate(text, &t->day) == -1)
		return -1;
	int hour = digits(text + 11, 2);
	int minute = digits(text + 14, 2);
	int second = digits(text + 17, 2);
	/* a leap second, 23:59:60, is no time that strftime gives */
	if (hour < 0 || hour > 23 || text[13] != ':' || minute < 0 ||
	    minute > 59 || text[16] != ':' || second < 0 || second > 59)
		return -1;
	t->second = hour * 3600 + minute * 60 + second;
	return 0;
}

void
formatDay(char *buf, size_t cap, long day)
{
	int year, month, mday;

	civilFromDays(day, &year, &month, &mday);
	snprintf(buf, cap, "%04d-%02d-%02d", year, month, mday);
}

void
formatMinute(char *buf, size_t cap, int second)
{
	// Seconds are dropped: 3725 gives "01:02".
	snprintf(buf, cap, "%02d:%02d", second / 3600, second / 60 % 60);
}

time_t
clockInstant(const ClockTime *t)
{
	struct tm tm = {};
	int year, month, mday;

	civilFromDays(t->day, &year, &month, &mday);
	tm.tm_year = year - 1900;
	tm.tm_mon = month - 1;
	tm.tm_mday = mday;
	tm.tm_hour = t->second / 3600;
	tm.tm_min = t->second / 60 % 60;
	tm.tm_sec = t->second % 60;
	// mktime decides whether daylight saving time applies.
	tm.tm_isdst = -1;
	return mktime(&tm);
}

long
localToday(void)
{
	time_t now = time(nullptr);
	struct tm tm;

	localtime_r(&now, &tm);
	return daysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}
