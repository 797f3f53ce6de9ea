#include "tools/kar_bench/views/timeline.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstring>

#include <json/writer.h>

#include "tools/kar_bench/ground/history_clock.h"

namespace bench {

namespace {

// A pause between two records longer than this many typical intervals (and than kPlotGapSeconds)
// is a gap.
constexpr double kPlotGapIntervals = 3;
constexpr double kPlotGapSeconds = 2.0;

// Python's floor division of integers.
long long floor_half(long long index) { return index >= 0 ? index / 2 : -((1 - index) / 2); }


// A number as the text that reads back as it; a value keeps a fraction, as Python's float.
void append_double(std::string& out, double value, bool as_float) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  for (int digits = 1; digits < 17; ++digits) {  // the shortest that reads back the same
    char shorter[32];
    std::snprintf(shorter, sizeof shorter, "%.*g", digits, value);
    if (std::strtod(shorter, nullptr) == value) {
      std::memcpy(text, shorter, sizeof text);
      break;
    }
  }
  out += text;
  if (as_float && std::strpbrk(text, ".en") == nullptr) out += ".0";
}

void append_series(std::string& out, const Series& series, const std::string& text = {}) {
  out += "{\"name\":" + Json::valueToQuotedString(series.name().c_str()) +
         ",\"unit\":" + Json::valueToQuotedString(series.unit().c_str()) +
         ",\"binary\":" + (series.binary() ? "true" : "false") + ",\"buckets\":[";
  const char* separator = "";
  for (const Series::Bucket& b : series.buckets()) {
    out += separator;
    separator = ",";
    out += b.gap ? "[true" : "[false";
    for (const Point& p : {b.first, b.last, b.least, b.greatest}) {
      out += ',';
      append_double(out, p.t, false);
      out += ',';
      append_double(out, p.v, true);
    }
    out += ']';
  }
  out += ']';
  if (!text.empty()) out += ",\"text\":" + Json::valueToQuotedString(text.c_str());
  out += '}';
}

}  // namespace

bool stamp_seconds(const std::string& s, double& seconds) {
  if (s.size() != 19 || s[4] != '-' || s[10] != ' ' || s[13] != ':') return false;
  auto number = [&s](std::size_t at, std::size_t digits, long long& value) {
    value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      value = value * 10 + (s[i] - '0');
    }
    return true;
  };
  long long y, m, d, hh, mm, ss;
  if (!number(0, 4, y) || !number(5, 2, m) || !number(8, 2, d) || !number(11, 2, hh) ||
      !number(14, 2, mm) || !number(17, 2, ss))
    return false;
  if (y < 1) return false;
  const std::optional<long long> at =
      civil_seconds(y, static_cast<unsigned>(m), static_cast<unsigned>(d),
                    static_cast<unsigned>(hh), static_cast<unsigned>(mm),
                    static_cast<unsigned>(ss));
  if (!at) return false;
  seconds = static_cast<double>(*at);
  return true;
}

Series::Series(std::string name, std::string unit, std::size_t columns, double origin)
    : name_(std::move(name)), unit_(std::move(unit)), columns_(columns), origin_(origin) {}

void Series::add(double t, double v, double gap_limit) {
  const bool gap = has_last_ && t - last_t_ > gap_limit;
  last_t_ = t;
  has_last_ = true;
  if (v != 0 && v != 1) binary_ = false;
  const long long index = static_cast<long long>(std::floor((t - origin_) / width_));
  const Point point{t, v};
  if (!buckets_.empty() && !gap && buckets_.back().index >= index) {
    Bucket& b = buckets_.back();
    b.last = point;
    if (v < b.least.v) b.least = point;
    if (v > b.greatest.v) b.greatest = point;
    return;
  }
  buckets_.push_back({index, gap, point, point, point, point});
  if (buckets_.size() > columns_) coarsen();
}

void Series::coarsen() {
  while (buckets_.size() > columns_ && width_ < 4611686018427387904.0) {  // 2^62
    width_ *= 2;
    std::vector<Bucket> merged;
    for (const Bucket& b : buckets_) {
      const long long index = floor_half(b.index);
      if (!merged.empty() && !b.gap && merged.back().index == index) {
        Bucket& m = merged.back();
        m.last = b.last;
        if (b.least.v < m.least.v) m.least = b.least;
        if (b.greatest.v > m.greatest.v) m.greatest = b.greatest;
      } else {
        merged.push_back(b);
        merged.back().index = index;
      }
    }
    const bool nothing_merged = merged.size() == buckets_.size();  // gaps everywhere
    buckets_ = std::move(merged);
    if (nothing_merged) return;
  }
}

std::vector<Point> time_ordered(const Series& series) {
  std::vector<Point> out;
  for (const Series::Bucket& bucket : series.buckets()) {
    if (bucket.gap && !out.empty())
      out.push_back({out.back().t, std::numeric_limits<double>::quiet_NaN()});
    Point four[] = {bucket.first, bucket.last, bucket.least, bucket.greatest};
    std::sort(std::begin(four), std::end(four));
    for (std::size_t i = 0; i < 4; ++i)
      if (i == 0 || !(four[i] == four[i - 1])) out.push_back(four[i]);
  }
  return out;
}

double Steps::add(double t) {
  if (has_last_) {
    const double step = t - last_;
    double key = 0.0;
    if (step > 0) {
      char text[32];
      std::snprintf(text, sizeof text, "%.2g", step);
      key = std::strtod(text, nullptr);
    }
    ++counts_[key];
    ++total_;
    if (total_ < 64 || total_ % 256 == 0)
      limit_ = std::max(kPlotGapIntervals * typical(), kPlotGapSeconds);
  }
  last_ = t;
  has_last_ = true;
  return limit_;
}

double Steps::typical() const {
  long seen = 0;
  for (const auto& step : counts_) {
    seen += step.second;
    if (2 * seen >= total_) return step.first;
  }
  return 0.0;
}

void Timeline::record(double t, bool broken) {
  if (!started_) origin_ = first_ = last_ = t;
  if (broken) {
    steps_.restart(t);
    limit_ = -std::numeric_limits<double>::infinity();
  } else {
    limit_ = steps_.add(t);
  }
  has_previous_ = started_;
  previous_ = t_;
  t_ = t;
  first_ = std::min(first_, t);
  last_ = std::max(last_, t);
  started_ = true;
}

void Timeline::leave_off(const std::string& stamp) {
  ++left_off_count_;
  if (left_off_.size() < kNamedLeftOff) left_off_.push_back(stamp);
}

void Timeline::value(const std::string& name, const std::string& unit, double v) {
  auto found = series_at_.find(name);
  if (found == series_at_.end()) {
    found = series_at_.emplace(name, series_.size()).first;
    series_.emplace_back(name, unit, columns_, origin_);
  }
  series_[found->second].add(t_, v, limit_);
}

void Timeline::alarms_set(const std::set<std::string>& keys) {
  for (const std::string& key : keys) {
    if (alarms_.count(key) != 0) continue;
    Series& series = alarms_.emplace(key, Series(key, "", columns_, origin_)).first->second;
    if (has_previous_) {
      series.add(first_, 0, Steps::kNoLimit);
      series.follow_until(previous_);
    }
  }
  for (auto& alarm : alarms_) alarm.second.add(t_, keys.count(alarm.first) != 0 ? 1 : 0, limit_);
}

std::string Timeline::json() const {
  std::string out = "{\"first\":";
  append_double(out, first_, false);
  out += ",\"last\":";
  append_double(out, last_, false);
  out += ",\"series\":[";
  for (std::size_t i = 0; i < series_.size(); ++i) {
    if (i > 0) out += ',';
    append_series(out, series_[i]);
  }
  out += "],\"alarms\":[";
  const char* separator = "";
  for (const auto& alarm : alarms_) {
    out += separator;
    separator = ",";
    const auto text = texts_.find(alarm.first);
    append_series(out, alarm.second, text == texts_.end() ? std::string() : text->second);
  }
  out += "],\"left_off\":[";
  for (std::size_t i = 0; i < left_off_.size(); ++i)
    out += (i == 0 ? "" : ",") + Json::valueToQuotedString(left_off_[i].c_str());
  return out + "],\"left_off_count\":" + std::to_string(left_off_count_) + "}";
}

}  // namespace bench
