// What a report shows of one unit, gathered as its records come, so that the renderer is handed
// tables and decodes no record: each field's count, latest, least and greatest as shown (rows
// keyed by label, in the order they first came); each alarm's rises, first and last rise, last
// clear, standing time, whether it stood at the first record, and its last changes; the lost
// rounds by cause; the plot's series, reduced (timeline.h). Every table keeps a size of its own
// whatever the length of the history.
//
// It is fed a record at a time (record(), then alarm() for each alarm set in it; the next
// record or gathered_line() takes its alarms in), so that a history's part and a live poll feed
// it alike. The rules that take a record's stamp for a moment are in moment_of() and record(): a
// stamp that cannot be right has none, and counts in no period. An alarm's standing time is
// counted from record to record in take_pending() (counted_step()): none across a gap or a step
// back of the unit's clock (ground/history_clock.h), which a history's part tells with each
// record.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/kar_bench/ground/history_clock.h"
#include "tools/kar_bench/rounds/round_log.h"
#include "tools/kar_bench/views/timeline.h"

namespace bench {

constexpr std::size_t kLastChanges = 50;     // an alarm's changes, a cause's rounds kept
constexpr std::size_t kReportPlotColumns = 720;  // the report's plot is this many pixels wide

struct ShownValue {
  std::string label, unit;
  double value = 0;   // scaled
  std::string shown;  // "24.7 °C"
};

class UnitGathering {
 public:
  UnitGathering() : timeline_(kReportPlotColumns) {}

  // A record: its stamp, its device id (none: it carries none), its mapped values, and
  // whether its alarms are known (a stored record: its alarm bits; a published one: when the
  // plug-in reported them), and what is odd about its stamp (a live record: nothing; the live
  // clock is not read). Settles the record before.
  void record(long round, const std::string& stamp, std::optional<long> device_id,
              const std::vector<ShownValue>& values, bool alarms_known,
              const ClockNote& clock = {});
  // An alarm set in the record of round (an alarm line of another round is none of its), with
  // its English gloss.
  void alarm(long round, const AlarmReport& alarm, const std::string& gloss);
  void lost(long round, const std::string& cause, const std::string& reason);

  long records() const { return records_; }
  // The "gathered" event of the unit, one line without its end: records, device_id, fields,
  // alarms (the gravest first, then by key), alarms_known, standing_at_end (the alarm lines of the
  // last record whose alarms are known, the gravest first), first_stamp and last_stamp (of
  // the records whose stamp can be right), clock_notes ([record, stamp, kind, words], the last
  // kLastChanges), clock_count (kind to how many), lost, timeline (null without a stamped
  // record). Settles the last record.
  std::string gathered_line(int unit);

 private:
  struct FieldRow {
    std::string name, unit;
    long count = 0;
    std::string latest, min, max;
    double min_value = 0, max_value = 0;
  };
  struct AlarmRow {
    std::string key, text, gloss;
    int level = 0;
    long rises = 0;
    bool at_first = false;  // it stood at the first record: its first rise is before it
    std::optional<std::string> first_rose, last_rose, last_cleared;
    double standing_s = 0;  // counted between records (counted_step)
    bool standing = false;
    std::deque<std::pair<std::string, const char*>> changes;

    void rise(const std::string& stamp, bool known);
    void clear(const std::string& stamp);
  };
  struct LostRow {
    std::string cause, reason;  // the first one's reason
    long count = 0, first = 0, last = 0;
    std::deque<long> latest;
  };
  struct Pending {
    long round = 0;
    std::string stamp;
    std::optional<double> t;
    ClockFinding clock = ClockFinding::kNone;
    std::map<std::string, std::pair<AlarmReport, std::string>> set;  // by key, with its gloss
  };
  struct ClockRow {
    long round;
    std::string stamp, words;
    ClockFinding finding;
  };

  // The moment of a stamp, in seconds; none for "none", a stamp that is no date or one that
  // cannot be right.
  static std::optional<double> moment_of(const std::string& stamp, ClockFinding clock);
  // The seconds an alarm that stood at the record before (at before) stood until this one (at
  // t, its stamp found so): none across a gap or a step back of the unit's clock, nor to or
  // from a stamp without a moment.
  static double counted_step(std::optional<double> before, std::optional<double> t,
                             ClockFinding clock);
  // Takes the pending record's alarms into the rows: those set rise, those not set clear.
  void take_pending();

  long records_ = 0;
  std::optional<long> device_id_;
  std::vector<FieldRow> fields_;
  std::map<std::string, std::size_t> field_at_;
  std::map<std::string, AlarmRow> alarms_;
  bool alarms_known_ = false;  // a record with known alarms came
  std::optional<Pending> pending_;
  std::optional<double> last_known_t_;
  std::vector<std::pair<AlarmReport, std::string>> standing_at_end_;  // with its gloss
  std::optional<std::string> first_stamp_, last_stamp_;
  std::deque<ClockRow> clock_rows_;
  std::map<std::string, long> clock_count_;
  std::vector<LostRow> lost_;
  std::map<std::string, std::size_t> lost_at_;
  Timeline timeline_;
};

// The gatherings of the units of a part whose records come as JSON events (a live poll's), by
// the unit each event is tagged with.
class EventGatherings {
 public:
  // A record (not one reloaded from the cache), alarm or lost event of unit, gathered: true
  // when line was one of them.
  bool take(const Json::Value& line, int unit);
  // Each unit's "gathered" event, whole lines without their ends.
  std::vector<std::string> lines();

 private:
  std::map<int, UnitGathering> units_;
};

}  // namespace bench
