#ifndef REPORT_DAY_SUMMARY_H
#define REPORT_DAY_SUMMARY_H

#include <cstddef>
#include <ctime>
#include <vector>

#include "report/report_data.h"

/* Readings further apart than this leave a hole in the curve. */
constexpr time_t GAP_SECONDS = 15 * 60;
/* An inverter whose last reading is this much older than another's last
 * reading of the day is marked silent. */
constexpr time_t SILENT_SECONDS = 60 * 60;

/* A run of samples drawn as one line: [first, end). */
struct Segment {
	size_t first;
	size_t end;
};

/* The samples (in order) cut where more than GAP_SECONDS pass. */
std::vector<Segment> curveSegments(const std::vector<Sample> &samples);

struct DaySummary {
	bool has_readings;
	long energy;		/* the day's last p_today, hundredths of a kWh */
	long peak_power;	/* W; the first sample that reached it */
	int peak_second;
	int last_second;	/* of the day's last reading */
	time_t last_instant;
	bool silent;
};

/* The figures of each inverter's day, in the order of data->inverters,
 * with the silent ones marked. */
std::vector<DaySummary> summarizeDay(const ReportData *data);

/* The sum of the day's energy over all inverters. */
long totalEnergy(const std::vector<DaySummary> &days);

#endif
