#include "tools/common/file_kinds.h"

#include <algorithm>
#include <cctype>

namespace tools {

namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
// Marks and document heads are looked for in the first bytes only.
constexpr std::size_t kHeadBytes = 65536;

std::string head_of(const std::string& bytes) {
  const std::size_t start = std::min(bytes.find_first_not_of(" \t\r\n"), bytes.size());
  std::string head = bytes.substr(start, kHeadBytes);
  std::transform(head.begin(), head.end(), head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return head;
}

bool is_png(const std::string& bytes) {
  return bytes.compare(0, sizeof kPngSignature - 1, kPngSignature) == 0;
}

bool is_svg(const std::string& head) {
  return (head.rfind("<?xml", 0) == 0 || head.rfind("<svg", 0) == 0) &&
         head.find("<svg") != std::string::npos;
}

bool is_html(const std::string& head) {
  return head.rfind("<!doctype html", 0) == 0 || head.rfind("<html", 0) == 0;
}

bool is_text(const std::string& bytes) {
  return std::all_of(bytes.begin(), bytes.begin() + std::min(bytes.size(), kHeadBytes),
                     [](unsigned char c) { return c >= 0x20 || c == '\n' || c == '\r' || c == '\t'; });
}

}  // namespace

bool is_history(const std::string& bytes) {
  return bytes.compare(0, kHistoryMagicSize, std::string(kHistoryMagic, kHistoryMagicSize)) == 0;
}

bool is_marked_report(const std::string& bytes) {
  return bytes.substr(0, kHeadBytes).find(kReportMark) != std::string::npos;
}

bool is_marked_plot(const std::string& bytes) {
  const std::string head = bytes.substr(0, kHeadBytes);
  if (is_png(bytes))
    return head.find(std::string("tEXtSoftware") + '\0' + kPlotMark) != std::string::npos;
  const std::size_t metadata = head.find("<metadata");
  return is_svg(head_of(bytes)) && metadata != std::string::npos &&
         head.find(kPlotMark, metadata) < head.find("</metadata>", metadata);
}

std::string what_file_is(const std::string& bytes) {
  const std::string head = head_of(bytes);
  if (is_history(bytes)) return "a kar-bench history";
  if (is_marked_report(bytes)) return "a kar-bench report";
  if (is_marked_plot(bytes)) return "a kar-bench plot";
  if (is_png(bytes)) return "a PNG image without kar-bench's mark";
  if (is_svg(head)) return "an SVG image without kar-bench's mark";
  if (is_html(head)) return "an HTML page not made by kar-bench";
  if (bytes.empty()) return "an empty file";
  if (head[0] == '{' || head[0] == '[') return "a JSON document";
  return is_text(bytes) ? "a text file" : "a file of another kind";
}

}  // namespace tools
