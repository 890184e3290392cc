#include "report/day_summary.h"

std::vector<Segment>
curveSegments(const std::vector<Sample> &samples)
{
	std::vector<Segment> segments;
	size_t first = 0;

	for (size_t i = 1; i <= samples.size(); i++) {
		if (i == samples.size() ||
		    samples[i].instant - samples[i - 1].instant > GAP_SECONDS) {
			segments.push_back({ first, i });
			first = i;
		}
	}
	if (samples.empty())
		segments.clear();
	return segments;
}

static DaySummary
summarizeInverter(const InverterDays &inv)
{
	DaySummary d = {};

	d.has_readings = !inv.samples.empty();
	if (!d.has_readings)
		return d;
	/* the first time of the day that the peak was reached */
	d.peak_power = inv.samples[0].power;
	d.peak_second = inv.samples[0].second;
	for (const Sample &s : inv.samples) {
		if (s.power > d.peak_power) {
			d.peak_power = s.power;
			d.peak_second = s.second;
		}
	}
	const Sample &last = inv.samples.back();
	d.energy = last.today;
	d.last_second = last.second;
	d.last_instant = last.instant;
	return d;
}

std::vector<DaySummary>
summarizeDay(const ReportData *data)
{
	std::vector<DaySummary> days;
	time_t newest = 0;
	bool any = false;

	for (const InverterDays &inv : data->inverters) {
		days.push_back(summarizeInverter(inv));
		const DaySummary &d = days.back();
		if (d.has_readings && (!any || d.last_instant > newest)) {
			newest = d.last_instant;
			any = true;
		}
	}
	/* behind the newest last reading of the day, which is another
	 * inverter's whenever one is behind it; an inverter without a
	 * reading that day is behind any that has one */
	for (DaySummary &d : days)
		d.silent = any && (!d.has_readings ||
		    newest - d.last_instant > SILENT_SECONDS);
	return days;
}

long
totalEnergy(const std::vector<DaySummary> &days)
{
	long total = 0;

	for (const DaySummary &d : days)
		total += d.has_readings ? d.energy : 0;
	return total;
}
