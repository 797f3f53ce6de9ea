// The plot command: the history's mapped values handed as a table to a small plotting script
// (kar-plot.py, next to kar-bench), run by /usr/bin/python3 with the system's matplotlib. No other
// command needs Python.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/bench_runner/commands.h"
#include "tools/bench_runner/field_map.h"
#include "tools/bench_runner/history_csv.h"
#include "tools/bench_runner/history_file.h"
#include "tools/bench_runner/python_helper.h"
#include "tools/common/numbers.h"
#include "tools/common/replace_file.h"

namespace bench {

namespace {

constexpr char kScript[] = "kar-plot.py";

// "WxH" in pixels, each 100 to 10000.
void image_size(const std::string& text, long long& width, long long& height) {
  // The split is at the first "x", so the width has to be decimal: "0x400x300" leaves "0" as the
  // width, which is below 100 and refused.
  const std::size_t x = text.find('x');
  if (x == std::string::npos || !tools::parse_whole(text.substr(0, x), 100, 10000, width) ||
      !tools::parse_whole(text.substr(x + 1), 100, 10000, height))
    throw BenchError(ExitStatus::kUsage,
                     "--size takes WxH, each 100 to 10000 pixels, not '" + text + "'");
}

bool ends_with(const std::string& text, const std::string& end) {
  // The length test comes first because the subtraction would wrap for a text shorter than the
  // ending. Case counts, so "a.PNG" does not end with ".png".
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A PNG, or an SVG document: what plot -o may replace.
bool is_image(const std::string& bytes) {
  static const char kPng[] = "\x89PNG\r\n\x1a\n";
  // The - 1 leaves out the terminating zero of the literal, so the 8 signature bytes are compared.
  // A shorter file compares unequal and goes on to the SVG test.
  if (bytes.compare(0, sizeof kPng - 1, kPng) == 0) return true;
  const std::size_t start = bytes.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return false;
  const std::string head = bytes.substr(start, 4096);
  // An XML declaration alone is not enough, as other documents start that way too: "<svg" must
  // also appear within the first 4096 bytes after leading white space.
  return (head.rfind("<?xml", 0) == 0 || head.rfind("<svg", 0) == 0) &&
         head.find("<svg") != std::string::npos;
}

// The figure's title: the unit the history is of, as its header names it, and its size.
std::string plot_title(const HistoryContents& contents) {
  const std::size_t count = contents.records.size();
  const std::string records = std::to_string(count) + (count == 1 ? " record" : " records");
  if (!contents.has_header) {
    // front() needs at least one record; plot_history makes sure of that before it asks for the
    // title.
    const Record& first = contents.records.front();
    // The identifier is stored lowest byte first: 01 02 00 00 gives 1 + 2 * 256 = 513. The top
    // byte is made unsigned before its shift, because a value of 128 or more shifted by 24 would
    // not fit a signed int.
    const unsigned id = static_cast<unsigned>(first[0] | first[1] << 8 | first[2] << 16) |
                        static_cast<unsigned>(first[3]) << 24;
    return "records of device id " + std::to_string(id) + " (no header: address and port "
           "unknown): " + records;
  }
  const HistoryHeader& unit = contents.header;
  return "unit at address " + std::to_string(unit.address) + ", port " + unit.port +
         ", data id " + std::to_string(unit.device_id) + ": " + records;
}

}  // namespace

ExitStatus plot_history(const Options& options) {
  const FieldMap fields = FieldMap::load(options.fields_file);
  const std::string& path = options.decode_file;
  if (!ends_with(options.plot_out, ".png") && !ends_with(options.plot_out, ".svg"))
    throw BenchError(ExitStatus::kUsage, "plot writes .png or .svg, not " + options.plot_out);
  // This stands apart from the check below so that --overwrite cannot lift it: the history must
  // not be replaced by its own picture.
  if (tools::same_file(options.plot_out, path))
    throw BenchError(ExitStatus::kUsage, "plot -o " + options.plot_out +
                                             " is the history it reads; give the image a file of "
                                             "its own");
  // An empty result means the output may be written; otherwise the text completes the error
  // message. The check runs before the history is read and the script started.
  const std::string taken =
      tools::output_problem(options.plot_out, "a PNG or SVG image", is_image, options.overwrite);
  if (!taken.empty()) throw BenchError(ExitStatus::kFile, "image " + options.plot_out + " " + taken);
  long long width = 0;
  long long height = 0;
  image_size(options.plot_size, width, height);
  const HistoryContents contents = read_history_to_show(path, options.raw);
  if (contents.records.empty())
    throw BenchError(ExitStatus::kFile, "history file " + path + " holds no record to plot");

  // Looked up before the temporary file exists, so an exception from here leaves no table behind.
  const std::string script = python_helper(kScript, "python3-matplotlib");
  const char* tmp = std::getenv("TMPDIR");
  std::string table = std::string(tmp != nullptr ? tmp : "/tmp") + "/kar-plot-XXXXXX";
  // mkstemp replaces the XXXXXX in place, so from here on table holds the real file name, which
  // the script is given and which is removed later.
  const int fd = mkstemp(table.data());
  // Once fdopen succeeds the stream owns the descriptor, and fclose closes both.
  std::FILE* out = fd < 0 ? nullptr : fdopen(fd, "w");
  if (out == nullptr)
    throw BenchError(ExitStatus::kUnexpected,
                     std::string("cannot make a table to plot: ") + std::strerror(errno));
  write_history_csv(out, contents.records, fields, CsvColumns::kMapped);
  // Closing writes out what is still buffered, so the script sees the whole table and a full disk
  // shows up as a failure. The script is not run on a table that failed to close.
  const bool written = std::fclose(out) == 0;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const int status = written ? run_python_helper(script, {table, options.plot_out, size,
                                                          plot_title(contents)})
                             : -1;
  // Removed before the switch, because every branch there except success throws.
  std::remove(table.c_str());
  switch (status) {
    case 0: return ExitStatus::kOk;
    case kHelperStopped:
      throw BenchError(ExitStatus::kInterrupted,
                       "stopped while the plot was being drawn; " + options.plot_out +
                           " may be missing or not whole");
    case kHelperMissingModule:
      throw BenchError(ExitStatus::kUnexpected,
                       "plot needs matplotlib for /usr/bin/python3 (Debian: apt-get install "
                       "python3-matplotlib)");
    case kHelperCannotWrite:
      throw BenchError(ExitStatus::kFile, "image " + options.plot_out + " cannot be written");
    default:
      throw BenchError(ExitStatus::kUnexpected, "the plotting script failed (status " +
                                                    std::to_string(status) + ")");
  }
}

}  // namespace bench
