// The controller's clock as a history's stamps tell it. The stamp is the controller's own: it
// is set, it drifts, and after a power cut it may start again at its epoch, so that a history
// may hold a stamp that goes back, a long gap, or one that cannot be right. Each record's stamp
// is read in order and what is odd about it is told at that record.
#pragma once

#include <cstddef>
#include <ctime>
#include <deque>
#include <optional>
#include <string>

namespace bench {

enum class ClockFinding {
  kNone,
  kBack,        // earlier than the record before
  kGap,         // far later than the record before (kGapIntervals usual intervals, kLeastGapS)
  kImpossible,  // before 2001, or later than the moment of reading
};

// A gap is a step longer than this many usual intervals (the median of the last kUsualSteps
// steps between records) and than kLeastGapS: a round or two lost is no gap.
constexpr int kGapIntervals = 10;
constexpr long kLeastGapS = 60;
constexpr std::size_t kUsualSteps = 15;

struct ClockNote {
  ClockFinding finding = ClockFinding::kNone;
  long long seconds = 0;  // kBack: how far back; kGap: how long
  std::string text;       // "the stamp goes back 1 h from the record before (...)"
};

// Days from 1970-01-01 to y-m-d of the proleptic Gregorian calendar.
long long days_from_civil(long long y, unsigned m, unsigned d);

// A date and time of the unit's clock (taken as UTC) as seconds since 1970; none for one that
// is no date or time (2026-02-30, 24:00:00). The one rule of what a stamp's fields may be, for
// a stamp read from a record's bytes as for one read from its text.
std::optional<long long> civil_seconds(long long y, unsigned m, unsigned d, unsigned hh,
                                       unsigned mm, unsigned ss);

// "stamp 2026-12-18 10:30:05" as seconds since 1970 (the unit's clock, taken as UTC); none for
// a record without a stamp or one that is not a date.
std::optional<long long> stamp_seconds(const unsigned char* stamp);

// "1 h 2 min 5 s"
std::string span_text(long long seconds);

class HistoryClock {
 public:
  // now: the moment of reading, the latest stamp that can be right.
  explicit HistoryClock(std::time_t now);
  // The next record's stamp (seconds, none for a record without one): what is odd about it.
  // An impossible stamp is passed over, so that the records around it are read against each
  // other.
  ClockNote take(std::optional<long long> stamp);

 private:
  long long usual() const;

  long long now_;
  std::optional<long long> last_;
  std::deque<long long> steps_;  // the last kUsualSteps steps forward
};

const char* clock_finding_name(ClockFinding finding);  // "back", "gap", "impossible"
ClockFinding clock_finding_of(const std::string& name);  // kNone for any other

}  // namespace bench
