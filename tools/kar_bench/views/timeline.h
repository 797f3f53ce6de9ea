// The series of a history as its plot shows them, reduced as the records come, so that what
// goes to the drawing keeps a size of its own: per column of the plot's width, the first, the
// last, the least and the greatest point of each series, never merged across a gap. The
// reduction is the one helpers/kar_plotting.py draws (Series, Steps, Timeline there), point for
// point: the drawing is fed these buckets instead of the records.
#pragma once

#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

// The days since 1970-01-01 of a stamp "2026-12-18 10:30:05" (the unit's clock, taken as UTC)
// as seconds; false for anything else ("none", a date that is none).
bool stamp_seconds(const std::string& stamp, double& seconds);

struct Point {
  double t = 0, v = 0;
  bool operator<(const Point& other) const {
    return t < other.t || (t == other.t && v < other.v);
  }
  bool operator==(const Point& other) const { return t == other.t && v == other.v; }
};

// One value over time, in at most `columns` buckets of equal width (doubled whenever they
// would be more).
class Series {
 public:
  struct Bucket {
    long long index = 0;
    bool gap = false;  // opened after a gap: never merged with the one before
    Point first, last, least, greatest;
  };

  Series(std::string name, std::string unit, std::size_t columns, double origin);
  // A point; a pause longer than gap_limit since the last one opens a gap.
  void add(double t, double v, double gap_limit);
  // As if the series had followed every record until t (an alarm first set later).
  void follow_until(double t) {
    last_t_ = t;
    has_last_ = true;
  }

  const std::string& name() const { return name_; }
  const std::string& unit() const { return unit_; }
  bool binary() const { return binary_; }  // every value 0 or 1
  const std::vector<Bucket>& buckets() const { return buckets_; }

 private:
  void coarsen();

  std::string name_, unit_;
  std::size_t columns_;
  double origin_;
  double width_ = 1;
  std::vector<Bucket> buckets_;
  double last_t_ = 0;
  bool has_last_ = false;
  bool binary_ = true;
};

// A series' points in time order, each once, for a trend drawn as a line; a gap is a point of
// value NaN at its start.
std::vector<Point> time_ordered(const Series& series);

// The steps between records, to tell a gap: a histogram of their lengths (two significant
// digits), whose median is the typical interval.
class Steps {
 public:
  // The record at t; returns the gap limit from now on.
  double add(double t);
  // The record at t, after a break in the unit's clock: the step tells nothing of the usual
  // interval.
  void restart(double t) {
    last_ = t;
    has_last_ = true;
  }

 private:
  double typical() const;

  std::map<double, long> counts_;
  long total_ = 0;
  double limit_ = kNoLimit;
  double last_ = 0;
  bool has_last_ = false;

 public:
  static constexpr double kNoLimit = std::numeric_limits<double>::infinity();  // no gap yet
};

// The series of one unit, fed a record at a time: its values by name, in the order they first
// came, and its alarms by key.
class Timeline {
 public:
  explicit Timeline(std::size_t columns) : columns_(columns) {}

  // Starts a record at t (seconds); its values and alarms follow. broken: the unit's clock went
  // back or jumped before it, so that every series opens anew there and the step tells nothing
  // of the usual interval.
  void record(double t, bool broken = false);
  // A record whose stamp cannot be right: it has no place on the axis, and is named beside it.
  void leave_off(const std::string& stamp);
  void value(const std::string& name, const std::string& unit, double v);
  // The alarms set at the record: an alarm is 0 at every record it is not set in, from the
  // first on.
  void alarms_set(const std::set<std::string>& keys);
  // The text an alarm's key stands for, drawn beside its strip.
  void alarm_text(const std::string& key, const std::string& text) { texts_[key] = text; }

  bool empty() const { return !started_; }
  double first() const { return first_; }
  double last() const { return last_; }
  const std::vector<Series>& series() const { return series_; }
  const std::map<std::string, Series>& alarms() const { return alarms_; }

  // The whole timeline as one JSON object, each number as the text that reads back as it:
  // {"first", "last", "series": [...], "alarms": [...], "left_off": [the first kNamedLeftOff
  // stamps left off], "left_off_count"}, a series as {"name", "unit",
  // "binary", "buckets": [[gap, t, v, t, v, t, v, t, v], ...]} (first, last, least, greatest);
  // an alarm with its "text" where known.
  std::string json() const;

 private:
  std::size_t columns_;
  Steps steps_;
  bool started_ = false;
  double origin_ = 0, first_ = 0, last_ = 0;
  double t_ = 0, previous_ = 0;  // the record's t, and the one before (has_previous_)
  bool has_previous_ = false;
  double limit_ = Steps::kNoLimit;
  std::vector<Series> series_;
  std::map<std::string, std::size_t> series_at_;
  std::map<std::string, Series> alarms_;
  std::map<std::string, std::string> texts_;
  std::vector<std::string> left_off_;
  long left_off_count_ = 0;
};

constexpr std::size_t kNamedLeftOff = 3;

}  // namespace bench
