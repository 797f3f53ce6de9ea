// What a file is, told by its bytes: the kinds the tools write (a history, a report, a plot)
// by the marks they carry, and a few others by their first bytes, so that a refusal to
// replace a file can say what the file is.
#pragma once

#include <cstddef>
#include <string>

namespace tools {

// The first bytes of every kar-bench history.
constexpr char kHistoryMagic[] = "KARHIST";  // and its zero byte: 8 bytes
constexpr std::size_t kHistoryMagicSize = sizeof kHistoryMagic;

// In the head of every report of kar-bench (kar-report.py writes it).
constexpr char kReportMark[] = "<meta name=\"generator\" content=\"kar-bench report\">";

// What kar-plot.py writes into its images: a PNG's text chunk "Software" and an SVG's
// metadata (its creator) hold it.
constexpr char kPlotMark[] = "kar-bench plot";

bool is_history(const std::string& bytes);
bool is_marked_report(const std::string& bytes);
bool is_marked_plot(const std::string& bytes);

// The file's kind in words, for a refusal: "a kar-bench history", "a PNG image without
// kar-bench's mark", "an HTML page not made by kar-bench", "a text file"...
std::string what_file_is(const std::string& bytes);

}  // namespace tools
