// The controller's clock read from a history's stamps: a step back, a gap far longer than the
// usual interval (a round or two lost is none), and a stamp that cannot be right.
#include "tools/kar_bench/files/history_clock.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace bench
