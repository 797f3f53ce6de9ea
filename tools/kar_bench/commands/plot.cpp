// The plot command: the history's mapped values over time, reduced here to what the image shows
// (views/timeline.h), handed through a pipe to a small plotting script (kar-plot.py, next to
// kar-bench), run by /usr/bin/python3 with the system's matplotlib, which draws them.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "tools/kar_bench/commands/commands.h"
#include "tools/kar_bench/files/field_map.h"
#include "tools/kar_bench/ground/history_clock.h"
#include "tools/kar_bench/files/history_file.h"
#include "tools/kar_bench/commands/python_helper.h"
#include "tools/kar_bench/ground/alarm_glosses.h"
#include "tools/kar_bench/views/record_layout.h"
#include "tools/kar_bench/views/timeline.h"
#include "tools/common/numbers.h"
#include "tools/common/file_kinds.h"
#include "tools/common/input_file.h"
#include "tools/common/replace_file.h"
#include "tools/common/stop_signal.h"

namespace bench {

namespace {

constexpr char kScript[] = "kar-plot.py";
constexpr long long kPlotWidth = 1200;  // without --size

// "WxH" in pixels, each 100 to 10000.
void image_size(const std::string& text, long long& width, long long& height) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos || !tools::parse_whole(text.substr(0, x), 100, 10000, width) ||
      !tools::parse_whole(text.substr(x + 1), 100, 10000, height))
    throw BenchError(ExitStatus::kUsage,
                     "--size takes WxH, each 100 to 10000 pixels, not '" + text + "'");
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// 1,000,000
std::string grouped(std::size_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The figure's title: the unit the history is of, as its header names it, and its size.
std::string plot_title(const HistoryReader& history, const Record& first) {
  const std::size_t count = history.records();
  const std::string records = grouped(count) + (count == 1 ? " record" : " records");
  if (!history.has_header()) {
    const unsigned id = static_cast<unsigned>(first[0] | first[1] << 8 | first[2] << 16) |
                        static_cast<unsigned>(first[3]) << 24;
    return "records of device id " + std::to_string(id) + " (no header: address and port "
           "unknown): " + records;
  }
  const HistoryHeader& unit = history.header();
  return "unit at address " + std::to_string(unit.address) + ", port " + unit.port +
         ", data id " + std::to_string(unit.device_id) + ": " + records;
}

// The mapped values of every record as shown (a value is the number its text reads as), at
// its stamp (a record without one: at its number), each named and with its unit as the field
// map gives them, and the alarms set, with their texts. The lines break where the unit's clock
// goes back or jumps; a record whose stamp cannot be right is left off the axis, and named.
// False when stopped.
bool gather(HistoryReader& history, const FieldMap& map, Timeline& timeline) {
  const RecordLayout layout(map);
  std::vector<const LaidField*> columns;
  for (const LaidField& field : layout.fields())
    if (field.meaning != nullptr) columns.push_back(&field);
  std::string stamp, shown;
  std::set<std::string> keys;
  HistoryClock clock(std::time(nullptr));
  long index = 0;
  for (Record record; history.next(record);) {
    if (tools::stop_requested()) return false;
    ++index;
    const std::optional<long long> at = stamp_seconds(record.data() + kStampOffset);
    const ClockFinding finding = clock.take(at).finding;
    if (finding == ClockFinding::kImpossible) {
      stamp.clear();
      append_stamp(stamp, record.data() + kStampOffset);
      timeline.leave_off(stamp);
      continue;
    }
    const double t = static_cast<double>(at ? *at : index);
    timeline.record(t, finding == ClockFinding::kBack || finding == ClockFinding::kGap);
    for (const LaidField* field : columns) {
      shown.clear();
      RecordLayout::append_shown(shown, RecordLayout::meant(record.data(), *field), *field);
      timeline.value(field->meaning->name, field->meaning->unit,
                     std::strtod(shown.c_str(), nullptr));
    }
    keys.clear();
    for (const AlarmReport& alarm : alarms_set_in(record.data())) {
      keys.insert(alarm.key);
      timeline.alarm_text(alarm.key, alarm.alarm_text);
    }
    timeline.alarms_set(keys);
  }
  return true;
}

}  // namespace

ExitStatus plot_history(const Options& options) {
  tools::install_stop_handlers();
  const FieldMap fields = load_field_map(options.fields_file);
  const std::string& path = options.decode_file;
  const std::string& image = options.output_file;
  if (!ends_with(image, ".png") && !ends_with(image, ".svg"))
    throw BenchError(ExitStatus::kUsage, "plot writes .png or .svg, not " + image);
  const std::vector<tools::RunInput> inputs{{"the history it reads", path},
                                            {"the field map it reads", options.fields_file}};
  if (const tools::RunInput* input = tools::input_named(image, inputs))
    throw BenchError(ExitStatus::kUsage, "plot -o " + image + " is " + input->what +
                                             "; give the image a file of its own");
  const std::string taken =
      tools::output_problem(image, "a plot of kar-bench", tools::is_marked_plot,
                            options.overwrite, "if an earlier kar-bench drew it, remove it");
  if (!taken.empty()) throw BenchError(ExitStatus::kFile, "image " + image + " " + taken);
  long long width = kPlotWidth;
  long long height = 0;  // as tall as the drawing needs
  if (!options.plot_size.empty()) image_size(options.plot_size, width, height);
  std::string title;
  {
    HistoryReader first_of(path, options.raw);
    Record first;
    if (!first_of.next(first))
      throw BenchError(ExitStatus::kFile, "history file " + path + " holds no record to plot");
    title = plot_title(first_of, first);
  }
  HistoryReader history(path, options.raw);
  const std::string script = python_helper(kScript, "python3-matplotlib");
  Timeline timeline(static_cast<std::size_t>(width));
  if (!gather(history, fields, timeline))
    throw BenchError(ExitStatus::kInterrupted,
                     "stopped before the plot was done; " + image + " is as it was");

  // The image is drawn into a file of the run's own beside it, and put in place only when it
  // is whole.
  tools::UnnamedFiles work(image);
  const std::string drawn = work.make();
  if (drawn.empty())
    throw BenchError(ExitStatus::kFile, "image " + image + " cannot be written: no file can be "
                                        "made beside it (" + std::strerror(errno) + ")");
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string format = image.substr(image.size() - 3);
  int status = kHelperStopped;
  if (!tools::stop_requested()) {
    PythonFeed helper(script, {"-", drawn, size, title, format});
    // A helper that ends early (matplotlib missing) makes a write fail: its status tells why.
    if (helper.in() != nullptr) {
      const std::string drawing = timeline.json();
      std::fwrite(drawing.data(), 1, drawing.size(), helper.in());
    }
    status = helper.finish_unless_stopped();
  }
  switch (status) {
    case 0: break;
    case kHelperStopped:
      throw BenchError(ExitStatus::kInterrupted,
                       "stopped before the plot was done; " + image + " is as it was");
    case kHelperMissingModule:
      throw BenchError(ExitStatus::kUnexpected,
                       "plot needs matplotlib for /usr/bin/python3 (Debian: apt-get install "
                       "python3-matplotlib)");
    case kHelperCannotWrite:
      throw BenchError(ExitStatus::kFile, "image " + image + " cannot be written");
    case kHelperMissingFont:
      throw BenchError(ExitStatus::kUnexpected,
                       "plot needs a font with the glyphs of the field map's names and the "
                       "alarm texts (Debian: apt-get install fonts-wqy-microhei)");
    default:
      throw BenchError(ExitStatus::kUnexpected, "the plotting script failed (status " +
                                                    std::to_string(status) + ")");
  }
  std::string bytes;
  std::string error;
  if (!tools::read_whole_file(drawn, bytes, error))
    throw BenchError(ExitStatus::kUnexpected, "the drawn image " + error);
  if (tools::replace_file(image, bytes) != tools::Replaced::kDone)
    throw BenchError(ExitStatus::kFile,
                     "image " + image + " cannot be written: " + std::strerror(errno));
  return ExitStatus::kOk;
}

}  // namespace bench
