/*
 * Builds the whole report as one self-contained HTML string: a heading with the day's total, a
 * table of each inverter's figures, an SVG curve of the day's AC power and stacked SVG bars of
 * daily energy. Every section appends to the same string. An inverter's index picks one colour
 * class, shared by its swatch, its curve and its bars. Shapes are drawn in fixed viewBox units,
 * while axis labels are HTML spans placed by percentages outside the stretched SVG.
 */
#include "report/report_page.h"

#include <cstdarg>
#include <cstdio>

#include "message/scaled_value.h"
#include "report/calendar.h"
#include "report/day_summary.h"
#include "report/html_text.h"

/* Both charts draw in a box of this many units, stretched to the page's
 * width (preserveAspectRatio="none"); lines keep their width in pixels. */
constexpr int CHART_HEIGHT = 1000;
// The curve's x axis counts minutes of the day, so the power chart is 1440 units wide.
constexpr int MINUTES_PER_DAY = 24 * 60;
constexpr int BAR_SLOT = 10;		/* units per day in the bar chart */
// Colour classes repeat every ten inverters, so the eleventh inverter shares the first one's
// colour.
constexpr int PALETTE_SIZE = 10;	/* .c0 to .c9 */

static const char PAGE_STYLE[] =
    ":root{color-scheme:light}"
    "body{font:16px/1.4 system-ui,sans-serif;margin:0 auto;max-width:64rem;"
    "padding:.75rem 1rem 2rem;color:#1b1b1b;background:#fff}"
    "h1{font-size:1.4rem;margin:.3rem 0 .5rem}"
    "h2{font-size:1.1rem;margin:1.4rem 0 .5rem}"
    "p{margin:.4rem 0}"
    ".wide{overflow-x:auto}"
    "table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}"
    "th,td{padding:.35rem .5rem;border-bottom:1px solid #ddd;text-align:right;"
    "white-space:nowrap}"
    "thead th{font-weight:600;border-bottom:2px solid #999}"
    "th:first-child{text-align:left}"
    "tbody th{font-weight:400;white-space:normal;overflow-wrap:break-word;"
    "max-width:12rem;position:relative;padding-left:1.7em}"
    "tfoot th,tfoot td{font-weight:700;border-bottom:0}"
    ".swatch{position:absolute;left:.5em;top:.65em;width:.8em;height:.8em;"
    "border-radius:2px;background:currentColor}"
    "tr.silent{background:#fdecea}"
    ".silent-mark{color:#b3261e;font-weight:700;margin-left:.3em}"
    ".chart{position:relative;height:16rem;margin:0 .8rem 2.2rem 3.6rem}"
    ".chart svg{position:absolute;left:0;top:0;width:100%;height:100%;"
    "overflow:visible}"
    ".chart .y,.chart .x{position:absolute;font-size:.75rem;color:#555;"
    "white-space:nowrap}"
    ".chart .y{right:100%;padding-right:.35rem;transform:translateY(50%)}"
    ".chart .x{top:100%;padding-top:.25rem;transform:translateX(-50%)}"
    ".grid{fill:none;stroke:#ddd;stroke-width:1;vector-effect:non-scaling-stroke}"
    ".axis{fill:none;stroke:#888;stroke-width:1;vector-effect:non-scaling-stroke}"
    ".curve polyline{fill:none;stroke:currentColor;stroke-width:2;"
    "stroke-linejoin:round;vector-effect:non-scaling-stroke}"
    ".bars rect{fill:currentColor}"
    ".c0{color:#1f77b4}.c1{color:#d62728}.c2{color:#2ca02c}.c3{color:#9467bd}"
    ".c4{color:#ff7f0e}.c5{color:#17becf}.c6{color:#8c564b}.c7{color:#e377c2}"
    ".c8{color:#7f7f7f}.c9{color:#bcbd22}"
    "@media (max-width:40rem){body{font-size:15px;padding:.5rem .6rem 1.5rem}"
    "th,td{padding:.3rem .25rem}td.wrap{white-space:normal}"
    ".chart{height:12rem;margin-left:3.2rem}.chart .minor{display:none}}";

static void
appendf(std::string *out, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// Formats into a 512-byte buffer first. A longer result is formatted again into a string of the
// reported length, which needs a fresh va_start because the first pass consumed the argument list.
// A formatting error appends nothing.
static void
appendf(std::string *out, const char *format, ...)
{
	char buf[512];
	va_list ap;

	va_start(ap, format);
	int n = vsnprintf(buf, sizeof buf, format, ap);
	va_end(ap);
	if (n < 0)
		return;
	if ((size_t)n < sizeof buf) {
		out->append(buf, (size_t)n);
		return;
	}
	std::string big((size_t)n + 1, '\0');
	va_start(ap, format);
	vsnprintf(&big[0], big.size(), format, ap);
	va_end(ap);
	out->append(big.data(), (size_t)n);
}

static void
appendId(std::string *out, const InverterDays &inv)
{
	appendHtmlId(out, inv.id.data(), inv.id.size());
}

/* kWh with two decimals, from hundredths */
static void
appendEnergy(std::string *out, long hundredths)
{
	char text[32];

	formatScaledExact(text, sizeof text, hundredths, 2);
	*out += text;
}

/* A scale from lo to hi in steps of 1, 2 or 5 times a power of ten, about
 * four of them, with both ends on a step. */
struct Axis {
	long lo, hi, step;
};

static Axis
niceAxis(long lo, long hi)
{
	Axis a;

	// An empty or inverted range is widened to one unit, so the steps and the division in chartY
	// never work on a zero span.
	if (hi <= lo)
		hi = lo + 1;
	// The step is the first of 1, 2, 5, 10, 20, 50 and so on that is at least a quarter of the
	// range: with lo 0 and hi 1234, want is 309, the step is 500 and the axis runs from 0 to 1500.
	long want = (hi - lo + 3) / 4;
	long step = 1;
	for (long magnitude = 1;; magnitude *= 10) {
		if ((step = magnitude) >= want)
			break;
		if ((step = 2 * magnitude) >= want)
			break;
		if ((step = 5 * magnitude) >= want)
			break;
	}
	a.step = step;
	// Both ends are rounded outward to a multiple of the step, toward minus infinity at the bottom
	// and plus infinity at the top, whatever their sign.
	a.lo = lo >= 0 ? lo / step * step : -((-lo + step - 1) / step * step);
	a.hi = hi <= 0 ? -(-hi / step * step) : (hi + step - 1) / step * step;
	return a;
}

static double
chartY(const Axis &a, long v)
{
	// Maps lo to the bottom (CHART_HEIGHT) and hi to the top (0), since SVG y grows downward; on
	// an axis from 0 to 1500, the value 500 lands at 666.7.
	return CHART_HEIGHT - (double)(v - a.lo) * CHART_HEIGHT / (double)(a.hi - a.lo);
}

/* The horizontal grid lines and their labels at the left. */
static void
appendScale(std::string *out, const Axis &a, int width, int decimals,
    const char *unit, std::string *labels)
{
	// The grid is one path with a move and a horizontal line per step; each label's bottom offset
	// is that line's height as a percentage, so the value lo sits at 0%.
	appendf(out, "<path class=\"grid\" d=\"");
	for (long v = a.lo; v <= a.hi; v += a.step) {
		char text[32];
		appendf(out, "M0 %.1fH%d", chartY(a, v), width);
		formatScaledExact(text, sizeof text, v, decimals);
		appendf(labels, "<span class=\"y\" style=\"bottom:%.2f%%\">%s %s</span>\n",
		    100.0 - chartY(a, v) * 100.0 / CHART_HEIGHT, text, unit);
	}
	appendf(out, "\"/>\n");
}

static void
appendPoint(std::string *out, double x, double y)
{
	appendf(out, "%.2f,%.1f ", x, y);
}

static void
appendCurves(std::string *out, const ReportData *data)
{
	// Both bounds start at zero so that the scale always includes the zero line, which is drawn as
	// the axis.
	long lo = 0, hi = 0;
	std::string labels;

	for (const InverterDays &inv : data->inverters) {
		for (const Sample &s : inv.samples) {
			lo = s.power < lo ? s.power : lo;
			hi = s.power > hi ? s.power : hi;
		}
	}
	Axis a = niceAxis(lo, hi);

	*out += "<h2>AC power</h2>\n<div class=\"chart\" id=\"power\">\n"
	    "<svg viewBox=\"0 0 1440 1000\" preserveAspectRatio=\"none\" "
	    "role=\"img\" aria-label=\"AC power of each inverter over the day\">\n";
	appendScale(out, a, MINUTES_PER_DAY, 0, "W", &labels);
	appendf(out, "<path class=\"grid\" d=\"");
	for (int h = 3; h < 24; h += 3)
		appendf(out, "M%d 0V%d", h * 60, CHART_HEIGHT);
	appendf(out, "\"/>\n<path class=\"axis\" d=\"M0 %.1fH%d\"/>\n",
	    chartY(a, 0), MINUTES_PER_DAY);

	for (size_t i = 0; i < data->inverters.size(); i++) {
		const InverterDays &inv = data->inverters[i];
		if (inv.samples.empty())
			continue;
		appendf(out, "<g class=\"curve c%zu\" data-inverter=\"", i % PALETTE_SIZE);
		appendId(out, inv);
		*out += "\">\n";
		// Each run of samples between gaps becomes its own polyline, so no line is drawn across a
		// hole in the readings.
		for (const Segment &seg : curveSegments(inv.samples)) {
			*out += "<polyline points=\"";
			for (size_t k = seg.first; k < seg.end; k++) {
				const Sample &s = inv.samples[k];
				double x = s.second / 60.0;
				/* a lone reading shows as a short dash */
				if (seg.end - seg.first == 1)
					appendPoint(out, x - 2, chartY(a, s.power));
				appendPoint(out, x, chartY(a, s.power));
				if (seg.end - seg.first == 1)
					appendPoint(out, x + 2, chartY(a, s.power));
			}
			// Every point ends with a space and each segment holds at least one sample, so this
			// removes the last point's trailing space.
			out->pop_back();
			*out += "\"/>\n";
		}
		*out += "</g>\n";
	}
	*out += "</svg>\n";
	*out += labels;
	/* a phone shows every other label */
	for (int h = 0; h <= 24; h += 3)
		appendf(out, "<span class=\"x%s\" style=\"left:%.2f%%\">%02d:00</span>\n",
		    h % 6 != 0 ? " minor" : "", h * 100.0 / 24, h);
	*out += "</div>\n";
}

static void
appendBars(std::string *out, const ReportData *data)
{
	long top = 0;
	std::string labels;

	// The top of the scale is the largest day total over all inverters, because one day's bars
	// stack on each other.
	for (int d = 0; d < DAYS_SHOWN; d++) {
		long sum = 0;
		for (const InverterDays &inv : data->inverters)
			sum += inv.energy[d].known ? inv.energy[d].today : 0;
		top = sum > top ? sum : top;
	}
	Axis a = niceAxis(0, top);
	/* labels with as many decimals as the steps need */
	int decimals = a.step % 100 == 0 ? 0 : a.step % 10 == 0 ? 1 : 2;
	// For decimals 0 or 1 the labels count whole or tenth kWh. A step of 500 hundredths gives
	// decimals 0 and a label scale of 0 to 15 by 5; a step of 20 gives decimals 1 and labels 0.2
	// apart. The bars still use a.
	Axis shown = a;
	if (decimals < 2) {
		long unit = decimals == 0 ? 100 : 10;
		shown = { a.lo / unit, a.hi / unit, a.step / unit };
	}

	*out += "<h2>Energy per day</h2>\n<div class=\"chart\" id=\"energy\">\n";
	appendf(out, "<svg viewBox=\"0 0 %d 1000\" preserveAspectRatio=\"none\" "
	    "role=\"img\" aria-label=\"Energy of each inverter per day, the "
	    "last %d days\">\n", DAYS_SHOWN * BAR_SLOT, DAYS_SHOWN);
	appendScale(out, shown, DAYS_SHOWN * BAR_SLOT, decimals, "kWh", &labels);

	// A running total per day of the bars drawn so far, so each inverter's bar starts where the
	// previous inverter's ended.
	long stacked[DAYS_SHOWN] = {};
	for (size_t i = 0; i < data->inverters.size(); i++) {
		const InverterDays &inv = data->inverters[i];
		appendf(out, "<g class=\"bars c%zu\" data-inverter=\"", i % PALETTE_SIZE);
		appendId(out, inv);
		*out += "\">\n";
		for (int d = 0; d < DAYS_SHOWN; d++) {
			const DayEnergy &e = inv.energy[d];
			// Days without a reading or without positive energy get no rectangle, which also keeps
			// every height above zero.
			if (!e.known || e.today <= 0)
				continue;
			char day[DAY_TEXT_SIZE];
			formatDay(day, sizeof day, data->day - (DAYS_SHOWN - 1) + d);
			double y0 = chartY(a, stacked[d]);
			stacked[d] += e.today;
			double y1 = chartY(a, stacked[d]);
			// Each bar fills its ten-unit slot except one unit on each side: it starts at x =
			// d*10+1 and is 8 units wide; y1 is its top and y0 - y1 its height.
			appendf(out, "<rect data-day=\"%s\" x=\"%d\" y=\"%.1f\" "
			    "width=\"%d\" height=\"%.1f\"><title>", day,
			    d * BAR_SLOT + 1, y1, BAR_SLOT - 2, y0 - y1);
			appendId(out, inv);
			appendf(out, " %s: ", day);
			appendEnergy(out, e.today);
			*out += " kWh</title></rect>\n";
		}
		*out += "</g>\n";
	}
	appendf(out, "<path class=\"axis\" d=\"M0 %dH%d\"/>\n", CHART_HEIGHT,
	    DAYS_SHOWN * BAR_SLOT);
	*out += "</svg>\n";
	*out += labels;
	/* every fifth day from the day backwards, the day itself last */
	for (int d = DAYS_SHOWN - 1; d >= 0; d -= 5) {
		char day[DAY_TEXT_SIZE];
		formatDay(day, sizeof day, data->day - (DAYS_SHOWN - 1) + d);
		// Each label sits under the middle of its slot, at (d + 0.5) / 30 of the width, and drops
		// the first five characters of the formatted day; d runs 29, 24 and so on down to 4.
		appendf(out, "<span class=\"x\" style=\"left:%.2f%%\">%s</span>\n",
		    (d + 0.5) * 100.0 / DAYS_SHOWN, day + 5);
	}
	*out += "</div>\n";
}

static void
appendTable(std::string *out, const ReportData *data,
    const std::vector<DaySummary> &days)
{
	*out += "<h2>Inverters</h2>\n<div class=\"wide\"><table id=\"inverters\">\n"
	    "<thead><tr><th scope=\"col\">Inverter</th><th scope=\"col\">kWh</th>"
	    "<th scope=\"col\">Peak</th><th scope=\"col\">Last reading</th>"
	    "</tr></thead>\n<tbody>\n";
	for (size_t i = 0; i < data->inverters.size(); i++) {
		const InverterDays &inv = data->inverters[i];
		// days lines up with data->inverters index by index, because summarizeDay keeps their
		// order.
		const DaySummary &d = days[i];
		*out += "<tr data-inverter=\"";
		// The id goes once into the attribute and once into the row header; the same escaping
		// serves both.
		appendId(out, inv);
		appendf(out, "\"%s><th scope=\"row\"><span class=\"swatch c%zu\"></span>",
		    d.silent ? " class=\"silent\"" : "", i % PALETTE_SIZE);
		appendId(out, inv);
		*out += "</th>";
		if (d.has_readings) {
			char peak[8], last[8];
			formatMinute(peak, sizeof peak, d.peak_second);
			formatMinute(last, sizeof last, d.last_second);
			*out += "<td class=\"energy\">";
			appendEnergy(out, d.energy);
			appendf(out, "</td><td class=\"wrap\"><span class=\"peak\">%ld</span> W "
			    "at <span class=\"peak-time\">%s</span></td>"
			    "<td class=\"last wrap\">%s", d.peak_power, peak, last);
		} else {
			*out += "<td class=\"energy\">-</td><td>-</td>"
			    "<td class=\"last wrap\">none";
		}
		if (d.silent)
			*out += "<span class=\"silent-mark\">silent</span>";
		*out += "</td></tr>\n";
	}
	*out += "</tbody>\n<tfoot><tr><th scope=\"row\">Total</th>"
	    "<td class=\"energy\" id=\"total-energy\">";
	appendEnergy(out, totalEnergy(days));
	*out += "</td><td colspan=\"2\"></td></tr></tfoot>\n</table></div>\n";
}

std::string
reportPage(const ReportData *data)
{
	std::string out;
	char day[DAY_TEXT_SIZE];
	std::vector<DaySummary> days = summarizeDay(data);
	bool any_reading = false;

	for (const DaySummary &d : days)
		any_reading = any_reading || d.has_readings;
	formatDay(day, sizeof day, data->day);
	// The Content-Security-Policy blocks every script and every external load and allows only the
	// inline style, so the page needs nothing beyond itself.
	appendf(&out, "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
	    "<meta charset=\"utf-8\">\n"
	    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
	    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
	    "'none'; style-src 'unsafe-inline'\">\n"
	    "<title>Inverters on %s</title>\n<style>%s</style>\n</head>\n<body>\n"
	    "<h1>Inverters on <time datetime=\"%s\">%s</time></h1>\n",
	    day, PAGE_STYLE, day, day);
	if (any_reading) {
		out += "<p>Energy of the day: <strong>";
		appendEnergy(&out, totalEnergy(days));
		appendf(&out, " kWh</strong>. Times are those of the readings' "
		    "clock; a curve breaks where readings are more than %ld "
		    "minutes apart; an inverter is silent when its last reading "
		    "is more than an hour before another's.</p>\n",
		    (long)GAP_SECONDS / 60);
	} else {
		appendf(&out, "<p class=\"empty\">No readings on %s.</p>\n", day);
	}
	// The table and the bars appear whenever any inverter remains after settling, even with no
	// readings on the day, while the curves need at least one reading of the day.
	if (!data->inverters.empty())
		appendTable(&out, data, days);
	if (any_reading)
		appendCurves(&out, data);
	if (!data->inverters.empty())
		appendBars(&out, data);
	out += "</body>\n</html>\n";
	return out;
}
