#include "tools/kar_bench/ground/history_clock.h"

#include <algorithm>
#include <vector>

namespace bench {

namespace {

// 2001-01-01 00:00:00 UTC: no controller that kept a history stood at an earlier date.
constexpr long long kEarliestS = 978307200;


std::string stamp_of(long long seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

}  // namespace

long long days_from_civil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

std::optional<long long> civil_seconds(long long y, unsigned m, unsigned d, unsigned hh,
                                       unsigned mm, unsigned ss) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && leap ? 1 : 0) || hh > 23 ||
      mm > 59 || ss > 59)
    return std::nullopt;
  return days_from_civil(y, m, d) * 86400 + hh * 3600 + mm * 60 + ss;
}

std::optional<long long> stamp_seconds(const unsigned char* stamp) {
  const unsigned year = static_cast<unsigned>(stamp[0] << 8 | stamp[1]);
  if (year == 0 && stamp[2] == 0 && stamp[3] == 0) return std::nullopt;
  return civil_seconds(year, stamp[2], stamp[3], stamp[4], stamp[5], stamp[6]);
}

std::string span_text(long long seconds) {
  std::string text;
  for (const auto& [size, name] : {std::pair<long long, const char*>{86400, "d"}, {3600, "h"},
                                   {60, "min"}})
    if (seconds >= size) {
      text += (text.empty() ? "" : " ") + std::to_string(seconds / size) + " " + name;
      seconds %= size;
    }
  if (seconds != 0 || text.empty()) text += (text.empty() ? "" : " ") + std::to_string(seconds) + " s";
  return text;
}

const char* clock_finding_name(ClockFinding finding) {
  switch (finding) {
    case ClockFinding::kBack: return "back";
    case ClockFinding::kGap: return "gap";
    case ClockFinding::kImpossible: return "impossible";
    case ClockFinding::kNone: break;
  }
  return "";
}

ClockFinding clock_finding_of(const std::string& name) {
  for (ClockFinding finding : {ClockFinding::kBack, ClockFinding::kGap, ClockFinding::kImpossible})
    if (name == clock_finding_name(finding)) return finding;
  return ClockFinding::kNone;
}

HistoryClock::HistoryClock(std::time_t now) : now_(static_cast<long long>(now)) {}

long long HistoryClock::usual() const {
  std::vector<long long> sorted(steps_.begin(), steps_.end());
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2),
                   sorted.end());
  return sorted[sorted.size() / 2];
}

ClockNote HistoryClock::take(std::optional<long long> stamp) {
  ClockNote note;
  if (!stamp) return note;
  if (*stamp < kEarliestS || *stamp > now_) {
    note.finding = ClockFinding::kImpossible;
    note.text = "the stamp " + stamp_of(*stamp) + " cannot be right (" +
                (*stamp < kEarliestS ? std::string("before 2001") : "later than now") +
                "); it is left out of the times";
    return note;
  }
  if (last_) {
    const long long step = *stamp - *last_;
    if (step < 0) {
      note.finding = ClockFinding::kBack;
      note.seconds = -step;
      note.text = "the stamp goes back " + span_text(-step) + " from the record before (" +
                  stamp_of(*last_) + ")";
    } else if (!steps_.empty() && step > kLeastGapS && step > kGapIntervals * usual()) {
      note.finding = ClockFinding::kGap;
      note.seconds = step;
      note.text = "a gap of " + span_text(step) + " after the record before (" +
                  stamp_of(*last_) + "), where records came every " + span_text(usual());
    } else {
      steps_.push_back(step);
      if (steps_.size() > kUsualSteps) steps_.pop_front();
    }
  }
  last_ = stamp;
  return note;
}

}  // namespace bench
