/*
 * Gathers readings into per-inverter data. addReading files each reading by its day slot, keeping
 * the latest counter of each day and the samples of the shown day. settleReportData then prunes
 * and orders everything once reading ends.
 */
#include "report/report_data.h"

#include <algorithm>

bool
sampleBefore(const Sample &a, const Sample &b)
{
	if (a.second != b.second)
		return a.second < b.second;
	if (a.today != b.today)
		return a.today < b.today;
	return a.power < b.power;
}

bool
laterEnergy(int second, long today, int known_second, long known_today)
{
	return second > known_second ||
	    (second == known_second && today > known_today);
}

InverterDays *
inverterFor(ReportBuilder *b, const std::string &id)
{
	auto found = b->places.find(id);
	if (found != b->places.end())
		return &b->data.inverters[found->second];
	// The returned pointer stays good only until another new inverter is added, because push_back
	// may move the vector's elements.
	b->places[id] = b->data.inverters.size();
	b->data.inverters.push_back(InverterDays{});
	InverterDays *inv = &b->data.inverters.back();
	inv->id = id;
	return inv;
}

void
addReading(ReportBuilder *b, const std::string &id, const ClockTime &when,
    long power, long today)
{
	// Slot 0 is the oldest day shown: with data.day 1000, day 971 gives slot 0, day 1000 gives
	// slot 29, and day 1001 gives 30, which is dropped before any entry is made.
	long slot = when.day - (b->data.day - (DAYS_SHOWN - 1));
	if (slot < 0 || slot >= DAYS_SHOWN)
		return;
	InverterDays *inv = inverterFor(b, id);
	DayEnergy &e = inv->energy[slot];
	if (!e.known || laterEnergy(when.second, today, e.second, e.today))
		e = { true, when.second, today };
	if (when.day == b->data.day)
		inv->samples.push_back({ when.second, clockInstant(&when), power,
		    today });
}

static bool
anyEnergy(const InverterDays &inv)
{
	for (const DayEnergy &e : inv.energy) {
		if (e.known)
			return true;
	}
	return false;
}

void
settleReportData(ReportData *data)
{
	std::vector<InverterDays> &v = data->inverters;

	// Erasing and sorting move the entries, so the builder's places map no longer matches
	// positions after this; no reading may be added afterwards.
	v.erase(std::remove_if(v.begin(), v.end(),
	    [](const InverterDays &inv) { return !anyEnergy(inv); }), v.end());
	for (InverterDays &inv : v)
		std::sort(inv.samples.begin(), inv.samples.end(), sampleBefore);
	std::sort(v.begin(), v.end(),
	    [](const InverterDays &a, const InverterDays &b) { return a.id < b.id; });
}
