/*
 * Renders a finished FleetReport in two forms: PrintFleetReport writes plain text to a stream,
 * FleetReportPage returns one self-contained HTML page with tables and SVG charts. Both only read
 * the report and share BytesText, PercentText and TroubleText, so figures and wording agree
 * between them. Each chart function first finds its largest value, then scales its bars to that
 * with integer arithmetic and returns a complete svg element. Text that stems from the logs or the
 * release file, such as versions and installation labels, passes through Escaped on its way into
 * the page.
 */
#include "fleet_report_text.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "server_layout.h"

namespace tarnpro::publish {

// Units are decimal, steps of 1000 and not 1024, with more decimals for larger units: 300 gives
// "300 B", 9700 gives "10 KB", 1234567 gives "1.2 MB".
std::string BytesText(std::int64_t bytes) {
  char text[32];
  if (bytes < 1000) return std::to_string(bytes) + " B";
  if (bytes < 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1e3);
  } else if (bytes < 1000ll * 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
  }
  return text;
}

namespace {

std::string PercentText(const RolloutReach& r) {
  // Halted comes before the percentage, which a halted rollout may still carry; a missing
  // percentage means the version is known from fetches alone.
  if (r.halted) return "halted";
  return r.percent ? std::to_string(*r.percent) + "%" : "not in the release file";
}

// Works in one pass over the input, so the "&" of an entity it has just written is not escaped
// again. The single quote stays as it is, so the result fits element text and attributes in double
// quotes, not ones in single quotes.
std::string Escaped(const std::string& text) {
  std::string html;
  for (const char c : text) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      default:
        html += c;
    }
  }
  return html;
}

}  // namespace

void PrintFleetReport(const FleetReport& report, std::ostream& out) {
  // Says so in words, as empty output could be mistaken for a run that failed.
  if (report.days.empty()) {
    out << "No request of the update folder (/downloads/) in the logs read.\n";
    return;
  }
  for (const DayReport& day : report.days) {
    out << day.day << ": " << day.installations << " installation(s) asked\n";
    for (std::size_t i = 0; i < 4; ++i) {
      // An entry whose version no installation told that day gets no line at all.
      if (day.versions[i].empty()) continue;
      out << "  " << kEntryNames[i] << ":";
      for (const auto& [version, count] : day.versions[i])
        out << " " << version << " (" << count << ")";
      out << "\n";
    }
    for (const RolloutReach& r : day.rollouts) {
      // "?" stands for an offered count that is unknown for want of a rollout in the release file;
      // 0 means it was counted and reached nobody.
      out << "  rollout " << r.entry << " " << r.version << " " << PercentText(r) << ": offered "
          << (r.offered ? std::to_string(*r.offered) : std::string("?")) << ", fetched "
          << r.fetched << ", installed " << r.installed << "\n";
    }
    out << "  downloads: " << day.patch_downloads << " patch(es) " << BytesText(day.patch_bytes)
        << ", " << day.archive_downloads << " archive(s) " << BytesText(day.archive_bytes)
        << "; patches saved " << BytesText(day.bytes_saved) << "\n";
    for (const TroubleSign& sign : day.trouble) {
      out << "  trouble: " << sign.installation << " " << TroubleText(sign.kind) << " ("
          << sign.entry << " " << sign.version << ")\n";
    }
  }
}

namespace {

// Versions take these by index modulo 6, so a seventh version repeats the first colour. ReachChart
// uses the first three and BytesChart the third to the fifth; a change of the number of colours
// has to follow in those indexes.
constexpr const char* kColours[] = {"#2b6cb0", "#dd6b20", "#38a169",
                                    "#805ad5", "#d53f8c", "#718096"};

// Stacked bars, one per day: the installations by the main program's
// version.
std::string VersionsChart(const FleetReport& report, std::size_t entry) {
  // Kept in the order of first appearance over all days, so that a version's index, and with it
  // its colour and place in the stack, is the same in each bar and in the legend.
  std::vector<std::string> versions;
  // Starts at 1 so that the division below holds when no day tells a version of this entry.
  int most = 1;
  for (const DayReport& day : report.days) {
    int total = 0;
    for (const auto& [version, count] : day.versions[entry]) {
      if (std::find(versions.begin(), versions.end(), version) == versions.end()) {
        versions.push_back(version);
      }
      total += count;
    }
    most = std::max(most, total);
  }
  const int bar = 36, gap = 14, height = 160, left = 40;
  // Wide enough for the bars or for the legend, whichever needs more: 2 days need 40 + 2 * 50 + 20
  // = 160, 3 versions need 40 + 3 * 110 = 370, so the chart is 370 wide.
  const int width = std::max(left + static_cast<int>(report.days.size()) * (bar + gap) + 20,
                             left + static_cast<int>(versions.size()) * 110);
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" class=\"chart\" width=\"" +
      std::to_string(width) + "\" height=\"" + std::to_string(height + 40) + "\"><title>" +
      kEntryNames[entry] + " versions per day</title>";
  svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(height) + "\" x2=\"" +
         std::to_string(width) + "\" y2=\"" + std::to_string(height) + "\" stroke=\"#444\"/>";
  // The scale's only label: the total of the tallest bar, beside its top.
  svg += "<text x=\"4\" y=\"14\" font-size=\"11\">" + std::to_string(most) + "</text>";
  for (std::size_t d = 0; d < report.days.size(); ++d) {
    const DayReport& day = report.days[d];
    const int x = left + static_cast<int>(d) * (bar + gap);
    // SVG's y grows downwards, so the stack starts on the base line and each part moves y up by
    // its own height before it is drawn.
    int y = height;
    for (std::size_t v = 0; v < versions.size(); ++v) {
      const auto found = day.versions[entry].find(versions[v]);
      if (found == day.versions[entry].end()) continue;
      // The fullest day gets 150 of the 160 units, leaving room at the top. Multiplying first
      // keeps the precision: 3 of 4 installations give 450 / 4 = 112. Rounding down means the
      // parts never outgrow the 150, but a small share can come out as 0: 1 of 200 is not visible
      // as a bar and shows up in the legend only.
      const int h = found->second * (height - 10) / most;
      y -= h;
      svg += "<rect class=\"bar\" x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
             "\" width=\"" + std::to_string(bar) + "\" height=\"" + std::to_string(h) +
             "\" fill=\"" + kColours[v % 6] + "\"><title>" + Escaped(versions[v]) + ": " +
             std::to_string(found->second) + "</title></rect>";
    }
    // Leaves out the year: "2027-01-03" becomes "01-03". The day must have at least 5 characters,
    // as substr throws beyond the end.
    svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(height + 14) +
           "\" font-size=\"10\">" + day.day.substr(5) + "</text>";
  }
  for (std::size_t v = 0; v < versions.size(); ++v) {
    const int x = left + static_cast<int>(v) * 110;
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(height + 24) +
           "\" width=\"10\" height=\"10\" fill=\"" + kColours[v % 6] + "\"/><text x=\"" +
           std::to_string(x + 14) + "\" y=\"" + std::to_string(height + 33) +
           "\" font-size=\"11\">" + Escaped(versions[v]) + "</text>";
  }
  return svg + "</svg>";
}

// Horizontal bars of the last day's reach of each rollout: offered,
// fetched, installed.
std::string ReachChart(const DayReport& day) {
  // A row of 54 holds three bars 15 apart, the last of which ends 42 below the row's start; more
  // bars or a wider step would need a taller row.
  const int row = 54, width = 520, left = 170;
  int most = 1;
  for (const RolloutReach& r : day.rollouts) {
    // An unknown offered count enters as 0, so it does not affect the scale.
    most = std::max({most, r.offered.value_or(0), r.fetched, r.installed});
  }
  // Room for at least one row, so a day without rollouts still gives a drawing of normal height
  // with its title.
  const int height = std::max<int>(1, static_cast<int>(day.rollouts.size())) * row + 10;
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" class=\"chart\" width=\"" +
      std::to_string(width + 40) + "\" height=\"" + std::to_string(height) +
      "\"><title>Rollout reach on " + day.day + "</title>";
  for (std::size_t i = 0; i < day.rollouts.size(); ++i) {
    const RolloutReach& r = day.rollouts[i];
    const int y = static_cast<int>(i) * row + 6;
    svg += "<text x=\"0\" y=\"" + std::to_string(y + 12) + "\" font-size=\"12\">" +
           Escaped(r.entry + " " + r.version) + "</text><text x=\"0\" y=\"" +
           std::to_string(y + 27) + "\" font-size=\"11\" fill=\"#555\">" + Escaped(PercentText(r)) +
           "</text>";
    // In the order of names below; the two arrays and the first three colours are matched by index
    // alone. An unknown offered count is drawn as 0 here, while the tables print "?".
    const int values[3] = {r.offered.value_or(0), r.fetched, r.installed};
    const char* names[3] = {"offered", "fetched", "installed"};
    for (int k = 0; k < 3; ++k) {
      // The longest bar is 520 - 170 - 90 = 260 wide; the 90 are kept free for the label that
      // follows the bar. With a largest value of 8, a value of 2 gives 2 * 260 / 8 = 65.
      const int w = values[k] * (width - left - 90) / most;
      // Drawn at least 1 wide, so that a value of 0 still marks where its bar begins; the label's
      // place is computed from the true width.
      svg += "<rect class=\"bar\" x=\"" + std::to_string(left) + "\" y=\"" +
             std::to_string(y + k * 15) + "\" width=\"" + std::to_string(std::max(w, 1)) +
             "\" height=\"12\" fill=\"" + kColours[k] + "\"><title>" + names[k] + ": " +
             std::to_string(values[k]) + "</title></rect><text x=\"" +
             std::to_string(left + w + 4) + "\" y=\"" + std::to_string(y + k * 15 + 10) +
             "\" font-size=\"10\">" + names[k] + " " + std::to_string(values[k]) + "</text>";
    }
  }
  return svg + "</svg>";
}

// Per day, bytes sent as patches and as archives, and bytes saved.
std::string BytesChart(const FleetReport& report) {
  // One scale for all three figures and all days, so that bars can be compared with each other; 1
  // at least, against a division by zero.
  std::int64_t most = 1;
  for (const DayReport& day : report.days) {
    most = std::max({most, day.patch_bytes, day.archive_bytes, day.bytes_saved});
  }
  // Three bars of 16 take 48 of a day's 60, and the other 12 separate it from the next day.
  const int group = 60, bar = 16, height = 160, left = 10;
  const int width = left + static_cast<int>(report.days.size()) * group + 20;
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" class=\"chart\" width=\"" +
      std::to_string(std::max(width, 340)) + "\" height=\"" + std::to_string(height + 40) +
      "\"><title>Patches against archives per day</title>";
  const char* names[3] = {"patches", "archives", "saved"};
  for (std::size_t d = 0; d < report.days.size(); ++d) {
    const DayReport& day = report.days[d];
    const std::int64_t values[3] = {day.patch_bytes, day.archive_bytes, day.bytes_saved};
    for (int k = 0; k < 3; ++k) {
      // Multiplied in 64 bits, as byte counts times 150 soon pass the range of int. No value
      // exceeds most, so the result is at most 150 and fits the cast. With 300 bytes of patches
      // and 9700 saved as the largest value, the bars are 4 and 150 high.
      const auto h = static_cast<int>(values[k] * (height - 10) / most);
      const int x = left + static_cast<int>(d) * group + k * bar;
      svg += "<rect class=\"bar\" x=\"" + std::to_string(x) + "\" y=\"" +
             std::to_string(height - h) + "\" width=\"" + std::to_string(bar - 2) + "\" height=\"" +
             std::to_string(h) + "\" fill=\"" + kColours[k + 2] + "\"><title>" + names[k] + ": " +
             BytesText(values[k]) + "</title></rect>";
    }
    svg += "<text x=\"" + std::to_string(left + static_cast<int>(d) * group) + "\" y=\"" +
           std::to_string(height + 14) + "\" font-size=\"10\">" + day.day.substr(5) + "</text>";
  }
  // Drawn once below all days, with the same colour offset as the bars; the two must change
  // together.
  for (int k = 0; k < 3; ++k) {
    const int x = left + k * 100;
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(height + 24) +
           "\" width=\"10\" height=\"10\" fill=\"" + kColours[k + 2] + "\"/><text x=\"" +
           std::to_string(x + 14) + "\" y=\"" + std::to_string(height + 33) +
           "\" font-size=\"11\">" + names[k] + "</text>";
  }
  return svg + "</svg>";
}

}  // namespace

// The policy in the head lets the browser load nothing and run no script, and permits inline
// styles only, which the style element needs. So everything shown has to be in the page itself, as
// the inline SVG is; a script, or an image from elsewhere, added here would not work.
std::string FleetReportPage(const FleetReport& report, const std::string& title) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'\">\n<title>TarnPro fleet: " +
      Escaped(title) +
      "</title>\n<style>body{font-family:sans-serif;margin:2em;color:#222}"
      "table{border-collapse:collapse;margin:1em 0}td,th{border:1px solid #ccc;padding:4px 8px;"
      "text-align:left}th{background:#f3f3f3}.trouble{color:#b00}section{margin-bottom:2em}"
      "</style></head><body>\n<h1>TarnPro fleet</h1>\n<p>" +
      Escaped(title) + ": " + std::to_string(report.requests) +
      " requests of the update folder.</p>\n";
  // Has to come before the sections below, as back() on an empty list of days is undefined; it
  // closes the document itself.
  if (report.days.empty()) return page + "<p>No request of the update folder.</p></body></html>\n";
  // The heading names the program in words while the chart picks it by index 0 in the system
  // table; the two have to agree.
  page += "<section><h2>Installations by TarnProSis version</h2>" + VersionsChart(report, 0) +
          "</section>\n";
  // Days run from oldest to newest, so the last is the latest in the logs, which need not be a
  // whole day.
  page += "<section><h2>Rollouts on " + report.days.back().day + "</h2>" +
          ReachChart(report.days.back()) + "</section>\n";
  page += "<section><h2>Patches against archives</h2>" + BytesChart(report) + "</section>\n";
  page +=
      "<section><h2>Per day</h2><table><tr><th>day</th><th>installations</th><th>patches</th>"
      "<th>archives</th><th>saved</th><th>signs of trouble</th></tr>";
  // Shows only how many signs a day has; the signs themselves are listed in the last section.
  for (const DayReport& day : report.days) {
    page += "<tr><td>" + day.day + "</td><td>" + std::to_string(day.installations) + "</td><td>" +
            std::to_string(day.patch_downloads) + " (" + BytesText(day.patch_bytes) + ")</td><td>" +
            std::to_string(day.archive_downloads) + " (" + BytesText(day.archive_bytes) +
            ")</td><td>" + BytesText(day.bytes_saved) + "</td><td>" +
            std::to_string(day.trouble.size()) + "</td></tr>";
  }
  page +=
      "</table></section>\n<section><h2>Rollouts per day</h2><table><tr><th>day</th>"
      "<th>version</th><th>rollout</th><th>offered</th><th>fetched</th><th>installed</th></tr>";
  for (const DayReport& day : report.days) {
    // Rows repeat the day for each rollout; a day on which no rollout is known adds no row.
    for (const RolloutReach& r : day.rollouts) {
      page += "<tr><td>" + day.day + "</td><td>" + Escaped(r.entry + " " + r.version) +
              "</td><td>" + Escaped(PercentText(r)) + "</td><td>" +
              (r.offered ? std::to_string(*r.offered) : std::string("?")) + "</td><td>" +
              std::to_string(r.fetched) + "</td><td>" + std::to_string(r.installed) + "</td></tr>";
    }
  }
  page += "</table></section>\n<section><h2>Signs of trouble</h2>";
  // Tells whether the table was opened. Its head is written with the first sign found, so a report
  // without signs gets "None." and no empty table, and the closing tag below is written only when
  // there is a table to close.
  bool any = false;
  for (const DayReport& day : report.days) {
    for (const TroubleSign& sign : day.trouble) {
      if (!any)
        page += "<table><tr><th>day</th><th>installation</th><th>what</th><th>version</th></tr>";
      any = true;
      page += "<tr class=\"trouble\"><td>" + day.day + "</td><td>" + Escaped(sign.installation) +
              "</td><td>" + TroubleText(sign.kind) + "</td><td>" +
              Escaped(sign.entry + " " + sign.version) + "</td></tr>";
    }
  }
  page += any ? "</table>" : "<p>None.</p>";
  return page + "</section>\n</body></html>\n";
}

}  // namespace tarnpro::publish
