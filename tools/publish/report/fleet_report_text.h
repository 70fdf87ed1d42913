// The fleet report as the terminal shows it, and as one HTML page that
// holds its charts (inline SVG: no script, font or picture from elsewhere).
#pragma once

#include <ostream>
#include <string>

#include "fleet_report.h"

namespace tarnpro::publish {

void PrintFleetReport(const FleetReport& report, std::ostream& out);

// The page; title names what the report read.
std::string FleetReportPage(const FleetReport& report, const std::string& title);

// A byte count for people: "183 KB", "5.2 MB".
std::string BytesText(std::int64_t bytes);

}  // namespace tarnpro::publish
