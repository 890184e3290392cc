/*
 * Builds test inputs and checks CSV output. distinctReadings makes readings whose ids and values
 * change with the index, joined puts two sets together, and messagesFor turns each reading into
 * one message block. checkCsvLines matches each CSV line to a reading by the id the line carries,
 * so lines may come in any order.
 */
#include "support/load.h"

#include <cstdio>
#include <map>
#include <sstream>

#include "support/messages.h"

std::vector<InverterReading>
distinctReadings(int n, const std::string &prefix)
{
	std::vector<InverterReading> readings;

	for (int i = 0; i < n; i++) {
		InverterReading r = sampleReading();
		snprintf(r.p_id, sizeof r.p_id, "%s%05d", prefix.c_str(), i);
		// Each index gives its own values, some of them negative; for i = 3: temperature -279,
		// ipv2 3, fac3 4997, pac2 -3, etoday 393.
		r.p_temp = (short)(i * 7 - 300);
		r.p_ipv2 = (short)(i % 97);
		r.p_fac3 = (short)(5000 - i);
		r.p_pac2 = (short)-i;
		r.p_etoday = (i * 131) % 65536;
		/* within the 32-bit range for any count */
		r.p_etotal = 1000003L * (i % 2048) - 200000000L;
		r.p_htotal = 13L * i;
		readings.push_back(r);
	}
	return readings;
}

std::vector<InverterReading>
joined(std::vector<InverterReading> a, const std::vector<InverterReading> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

std::vector<std::vector<unsigned char>>
messagesFor(const std::vector<InverterReading> &readings)
{
	std::vector<std::vector<unsigned char>> blocks;

	for (const auto &r : readings)
		blocks.push_back(messageFor(r));
	return blocks;
}

std::string
checkCsvLines(const std::string &csv, const std::vector<InverterReading> &readings)
{
	std::map<std::string, const InverterReading *> want;
	for (const auto &r : readings)
		want[r.p_id] = &r;

	if (!csv.empty() && csv.back() != '\n')
		return "the file does not end with a line end";
	std::istringstream in(csv);
	std::string line;
	size_t lines = 0;
	while (std::getline(in, line)) {
		lines++;
		/* timestamp, comma, id, comma */
		size_t end = line.find(',', 20);
		if (line.size() < 21 || line[19] != ',' || end == std::string::npos)
			return "broken line: " + line;
		// Each matched id is erased further down, so a second line with the same id fails here as
		// repeated.
		auto it = want.find(line.substr(20, end - 20));
		if (it == want.end())
			return "unexpected or repeated line: " + line;
		// The expected line is rebuilt with the line's own 19-character timestamp, so the
		// service's clock cannot cause a mismatch.
		std::string expect = recordLineFor(*it->second, line.substr(0, 19));
		if (line + "\n" != expect)
			return "line " + line + " is not " + expect;
		want.erase(it);
	}
	if (lines != readings.size())
		return std::to_string(lines) + " lines for " +
		    std::to_string(readings.size()) + " readings";
	return "";
}
