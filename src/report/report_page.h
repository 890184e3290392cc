#ifndef REPORT_REPORT_PAGE_H
#define REPORT_REPORT_PAGE_H

#include <string>

#include "report/report_data.h"

/*
 * The whole page for the day: one self-contained HTML document in UTF-8
 * that loads nothing (its Content-Security-Policy forbids every load), with
 * the power curves and the energy bars as inline SVG. Each inverter's
 * curve, bars and row carry its id in a data-inverter attribute. The same
 * data always gives the same bytes.
 */
std::string reportPage(const ReportData *data);

#endif
