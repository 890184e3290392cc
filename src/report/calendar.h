#ifndef REPORT_CALENDAR_H
#define REPORT_CALENDAR_H

#include <cstddef>
#include <ctime>

/*
 * Dates and clock times as the readings carry them: the wall clock of the
 * table's `moment` or of the CSV file's first field, with no time zone.
 * A day is a count of days from 1970-01-01 on the proleptic Gregorian
 * calendar, so that days compare and step as plain numbers.
 */
struct ClockTime {
	long day;
	int second;	/* of the day, 0 to 86399 */
};

constexpr int SECONDS_PER_DAY = 86400;
/* "YYYY-MM-DD" and "YYYY-MM-DD HH:MM:SS" with their zero bytes */
constexpr size_t DAY_TEXT_SIZE = 11;
constexpr size_t CLOCK_TEXT_SIZE = 20;

long daysFromCivil(int year, int month, int mday);
void civilFromDays(long day, int *year, int *month, int *mday);

/* Reads exactly "YYYY-MM-DD", a real date; 0, or -1 for anything else. */
int parseDay(const char *text, long *day);
/* Reads exactly len bytes "YYYY-MM-DD HH:MM:SS"; 0, or -1. */
int parseClockTime(const char *text, size_t len, ClockTime *t);

void formatDay(char *buf, size_t cap, long day);
/* "HH:MM" of a second of the day. */
void formatMinute(char *buf, size_t cap, int second);

/* Today by the process's local clock. */
long localToday(void);

/*
 * The instant of a wall-clock time in the process's time zone (TZ), for
 * measuring the time between readings across a change of daylight saving
 * time: from 01:59 to 03:00 on the night the clocks go forward is one
 * minute. A time of the hour that repeats in autumn is taken in either
 * pass, as mktime chooses.
 */
time_t clockInstant(const ClockTime *t);

#endif
