// The controller's clock read from a history's stamps: a step back, a gap far longer than the
// usual interval (a round or two lost is none), and a stamp that cannot be right.
#include "tools/kar_bench/ground/history_clock.h"
#include "tools/kar_bench/views/timeline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace bench {
namespace {

constexpr long long kNov2026 = 1793491200;  // 2026-11-01 00:00:00 UTC
constexpr std::time_t kNow = 1799000000;    // 2027-01-03

std::vector<unsigned char> stamp(unsigned year, unsigned char month, unsigned char day,
                                 unsigned char hour, unsigned char minute, unsigned char second) {
  return {static_cast<unsigned char>(year >> 8), static_cast<unsigned char>(year & 0xFF),
          month, day, hour, minute, second};
}

TEST(HistoryClock, ReadsAStampAsSecondsOfTheUnitsClock) {
  EXPECT_EQ(stamp_seconds(stamp(2026, 11, 1, 0, 0, 0).data()), kNov2026);
  EXPECT_EQ(stamp_seconds(stamp(2000, 1, 1, 0, 0, 0).data()), 946684800);
  EXPECT_EQ(stamp_seconds(stamp(2028, 2, 29, 23, 59, 59).data()), 1835481599);
  EXPECT_FALSE(stamp_seconds(stamp(0, 0, 0, 0, 0, 0).data()));    // no stamp
  EXPECT_FALSE(stamp_seconds(stamp(2026, 13, 1, 0, 0, 0).data()));  // no date
  EXPECT_FALSE(stamp_seconds(stamp(2026, 1, 1, 24, 0, 0).data()));
  EXPECT_FALSE(stamp_seconds(stamp(2026, 2, 29, 0, 0, 0).data()));  // not a leap year
  EXPECT_FALSE(stamp_seconds(stamp(2026, 4, 31, 0, 0, 0).data()));
}

// A stamp's text, as events carry it, is read by the same rule as its bytes.
TEST(HistoryClock, ReadsAStampsTextAsItsBytes) {
  for (const char* text : {"2026-11-01 00:00:00", "2028-02-29 23:59:59", "2026-02-29 00:00:00",
                           "2026-04-31 12:00:00", "2026-01-01 24:00:00", "2026-13-01 00:00:00"}) {
    unsigned y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
    ASSERT_EQ(std::sscanf(text, "%u-%u-%u %u:%u:%u", &y, &m, &d, &hh, &mm, &ss), 6);
    const std::optional<long long> from_bytes = stamp_seconds(
        stamp(y, static_cast<unsigned char>(m), static_cast<unsigned char>(d),
              static_cast<unsigned char>(hh), static_cast<unsigned char>(mm),
              static_cast<unsigned char>(ss)).data());
    double from_text = -1;
    EXPECT_EQ(bench::stamp_seconds(std::string(text), from_text), from_bytes.has_value()) << text;
    if (from_bytes) {
      EXPECT_EQ(from_text, static_cast<double>(*from_bytes)) << text;
    }
  }
}

struct Case {
  const char* what;
  std::vector<long long> offsets;  // from kNov2026, one a record
  std::vector<ClockFinding> found;
  long long seconds;  // of the last finding
};

TEST(HistoryClock, NamesAStepBackAGapAndAnImpossibleStampAtTheirRecord) {
  using F = ClockFinding;
  const F n = F::kNone;
  const Case cases[] = {
      {"forward every minute", {0, 60, 120, 180}, {n, n, n, n}, 0},
      {"an hour back", {0, 60, 120, 120 - 3600, 180 - 3600}, {n, n, n, F::kBack, n}, 3600},
      {"two rounds lost", {0, 60, 120, 300, 360}, {n, n, n, n, n}, 0},
      {"a month's gap", {0, 60, 120, 120 + 31 * 86400, 180 + 31 * 86400},
       {n, n, n, F::kGap, n}, 31 * 86400},
      // a minute's pause in a history of seconds is no gap: the least gap is longer
      {"a short pause", {0, 1, 2, 3, 50}, {n, n, n, n, n}, 0},
      {"a stamp of 2000", {0, 60, 946684800 - kNov2026, 120, 180}, {n, n, F::kImpossible, n, n},
       0},
      {"a stamp after now", {0, 60, kNow + 10 - kNov2026, 120}, {n, n, F::kImpossible, n}, 0},
  };
  for (const Case& c : cases) {
    HistoryClock clock(kNow);
    std::vector<F> found;
    ClockNote last;
    for (long long offset : c.offsets) {
      const ClockNote note = clock.take(kNov2026 + offset);
      found.push_back(note.finding);
      if (note.finding != F::kNone) {
        last = note;
        EXPECT_FALSE(note.text.empty()) << c.what;
      }
    }
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_EQ(last.seconds, c.seconds) << c.what;
  }
}

TEST(HistoryClock, SaysWhatItFoundInWords) {
  HistoryClock clock(kNow);
  clock.take(kNov2026);
  clock.take(kNov2026 + 60);
  EXPECT_EQ(clock.take(kNov2026 - 3540).text,
            "the stamp goes back 1 h from the record before (2026-11-01 00:01:00)");
  clock.take(kNov2026 - 3480);
  EXPECT_EQ(clock.take(kNov2026 + 31 * 86400).text,
            "a gap of 31 d 58 min after the record before (2026-10-31 23:02:00), where records "
            "came every 1 min");
  EXPECT_EQ(clock.take(946684800).text,
            "the stamp 2000-01-01 00:00:00 cannot be right (before 2001); it is left out of "
            "the times");
  EXPECT_EQ(clock.take(std::nullopt).finding, ClockFinding::kNone);  // no stamp: nothing to say
}

// What the clock tells breaks a plot's lines: a record a minute, the clock set back an hour
// after the fourth, then a month's jump. Every value is kept in the order it came, and a bucket
// opens at each break and at no other record.
TEST(HistoryClock, APlotsLinesBreakAtAStepBackOrAJumpAndMergeNothingAcross) {
  std::vector<double> times;
  for (int i = 0; i < 4; ++i) times.push_back(kNov2026 + 60.0 * i);
  for (int i = 1; i < 4; ++i) times.push_back(kNov2026 + 180.0 - 3600 + 60 * i);
  for (int i = 0; i < 3; ++i) times.push_back(kNov2026 + 31 * 86400.0 + 60 * i);
  Timeline timeline(500);
  for (std::size_t i = 0; i < times.size(); ++i) {
    timeline.record(times[i], i == 4 || i == 7);
    timeline.value("temperature", "°C", 20.0 + static_cast<double>(i));
  }
  timeline.leave_off("2000-01-01 00:00:00");
  std::vector<double> values;
  std::vector<std::size_t> gaps;
  const std::vector<Series::Bucket>& buckets = timeline.series().at(0).buckets();
  for (const Series::Bucket& bucket : buckets) {
    if (bucket.gap) gaps.push_back(values.size());
    for (const Point& point : {bucket.first, bucket.least, bucket.greatest, bucket.last})
      if (values.empty() || point.v > values.back()) values.push_back(point.v);
  }
  EXPECT_EQ(values, (std::vector<double>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
  EXPECT_EQ(gaps, (std::vector<std::size_t>{4, 7}));
  EXPECT_EQ(timeline.first(), times[4]);  // the hour back is the earliest
  EXPECT_EQ(timeline.last(), times.back());
  EXPECT_NE(timeline.json().find(R"("left_off":["2000-01-01 00:00:00"],"left_off_count":1)"),
            std::string::npos);
}

}  // namespace
}  // namespace bench
