#ifndef REPORT_REPORT_DATA_H
#define REPORT_REPORT_DATA_H

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "report/calendar.h"

/* The page covers the day and the 29 days before it. */
constexpr int DAYS_SHOWN = 30;

/* One reading of the day, as the page needs it. */
struct Sample {
	int second;	/* of the day, by the readings' clock */
	time_t instant;	/* the same as a point in time (calendar.h) */
	long power;	/* ac1_p + ac2_p + ac3_p, W */
	long today;	/* p_today in hundredths of a kWh */
};

/* The last p_today of one day: the counter's value at the day's end. */
struct DayEnergy {
	bool known;	/* the inverter has a reading that day */
	int second;	/* of the day's last reading, when known */
	long today;	/* hundredths of a kWh */
};

struct InverterDays {
	std::string id;			/* the id's bytes as stored */
	std::vector<Sample> samples;	/* the day's readings */
	DayEnergy energy[DAYS_SHOWN];	/* [DAYS_SHOWN - 1] is the day */
};

/* Everything the page shows, read from the table or the CSV file. */
struct ReportData {
	long day;				/* see calendar.h */
	std::vector<InverterDays> inverters;
};

/*
 * The order of two readings: by time, then by counter and power, so that
 * readings of the same second come out alike from the table and from the
 * CSV file, and the last of a day holds the highest counter of its second.
 */
bool sampleBefore(const Sample &a, const Sample &b);

/* Whether a reading at (second, today) is later than the day's last one
 * so far, by the order above. */
bool laterEnergy(int second, long today, int known_second,
    long known_today);

/* ReportData as it is filled reading by reading, with each inverter's
 * place in it. */
struct ReportBuilder {
	ReportData data;
	std::map<std::string, size_t> places;
};

/* The inverter's entry, made empty on its first reading. */
InverterDays *inverterFor(ReportBuilder *b, const std::string &id);

/*
 * Takes one reading into the page's data: into the day's energy when it is
 * that day's latest so far, and into the samples when it is of the day
 * itself. Readings outside the days shown are left out.
 */
void addReading(ReportBuilder *b, const std::string &id, const ClockTime &when,
    long power, long today);

/*
 * Puts every inverter's samples in order, drops the inverters without any
 * reading in the days shown and sorts the rest by id (byte order).
 */
void settleReportData(ReportData *data);

#endif
