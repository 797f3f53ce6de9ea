// A cached record: taken only at exactly 95 bytes, then completed as a polled one, with a new
// stamp.
#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <string>
#include <vector>

#include "host/get_ttime.h"
#include "tests/support/device_fixture.h"

namespace {

using Bytes = std::vector<unsigned char>;
using boost::posix_time::second_clock;

// A record as the cache gives it back: every byte distinct from its neighbours, and a stamp
// that no clock makes (month 0xAA).
Bytes cached_record() {
  Bytes bytes(95);
  // Neighbours differ by 3 modulo 256: i = 84 gives 253, and i = 85 wraps from 256 to 0. A shift
  // by one byte would therefore show up.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(3 * i + 1);
  for (std::size_t i = 88; i < 95; ++i) bytes[i] = 0xAA;
  return bytes;
}

using LoadFromCacheTest = DeviceTest;

TEST_F(LoadFromCacheTest, AnyOtherLengthChangesNothing) {
  // Marks the record, so that a refused load that cleared it would be noticed.
  dev->record_.alarm_bits[3] = 0x42;
  const Bytes before = record();
  // Holds 200 bytes so that each non-negative length below is really available, and the length
  // alone is the reason for refusal.
  const Bytes long_enough(200, 0x11);
  for (const int len : {0, 1, 94, 96, 200, -95}) {
    SCOPED_TRACE("length " + std::to_string(len));
    EXPECT_EQ(dev->LoadFromCache(long_enough.data(), len), 0);
    // -95 has the right magnitude but the wrong sign; it can be passed as a length but cannot
    // bound a string, so the text form is skipped.
    if (len >= 0) {
      const std::string text(long_enough.begin(), long_enough.begin() + len);
      EXPECT_EQ(dev->LoadFromCache(text), 0);
    }
  }
  EXPECT_TRUE(ops().empty());
  EXPECT_EQ(record(), before);
  EXPECT_FALSE(dev->data_ready_);
  // A completion would set this time, so its unset state shows that none ran.
  EXPECT_TRUE(dev->last_round_time_.is_not_a_date_time());
}

TEST_F(LoadFromCacheTest, NoDataIsRefusedLikeAWrongLength) {
  const Bytes before = record();
  // The length is the accepted one, which leaves the null pointer as the sole reason to refuse.
  EXPECT_EQ(dev->LoadFromCache(nullptr, 95), 0);
  EXPECT_TRUE(ops().empty());
  EXPECT_EQ(record(), before);
  EXPECT_FALSE(dev->data_ready_);
}

TEST_F(LoadFromCacheTest, TakesTheRecordAndStampsItAnew) {
  const Bytes cached = cached_record();
  const auto before = second_clock::local_time();
  EXPECT_EQ(dev->LoadFromCache(cached.data(), 95), 1);
  const auto after = second_clock::local_time();

  EXPECT_TRUE(dev->data_ready_);
  EXPECT_LE(before, dev->last_round_time_);
  EXPECT_LE(dev->last_round_time_, after);
  // The expected stamp comes from the device's own last_round_time_, not from another clock
  // reading, so a second that ends during the test does not matter.
  const TTime now = get_ttime(dev->last_round_time_);
  Bytes expected = cached;
  std::copy(now.begin(), now.end(), expected.begin() + 88);
  EXPECT_EQ(record(), expected);

  const auto sent = standin::host().calls_of<standin::RecordPublished>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, 5167);
  EXPECT_FALSE(sent[0].flag);
  // The published and the saved bytes both carry the new stamp, so stamping has to happen before
  // either call.
  EXPECT_EQ(sent[0].data, expected);
  const auto saved = standin::host().calls_of<standin::HistoryWrite>();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].data, expected);
}

TEST_F(LoadFromCacheTest, TheTextFormIsTheByteForm) {
  const Bytes cached = cached_record();
  ASSERT_EQ(dev->LoadFromCache(cached.data(), 95), 1);
  // Copied before clear(), because both devices log to the same host.
  std::vector<standin::HostCall> from_bytes = standin::host().calls;
  standin::host().clear();

  // A second, fresh device, so nothing from the first load can make the text form appear to work.
  KAR other;
  ASSERT_EQ(other.LoadFromCache(std::string(cached.begin(), cached.end())), 1);
  std::vector<standin::HostCall> from_text = standin::host().calls;

  // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
  ASSERT_EQ(from_text.size(), from_bytes.size());
  for (std::size_t i = 0; i < from_bytes.size(); ++i) {
    without_stamp(from_bytes[i]);  // the two completions may fall in different seconds
    without_stamp(from_text[i]);
    EXPECT_TRUE(from_text[i].event == from_bytes[i].event)
        << "call " << i << ": " << standin::describe(from_text[i]) << " instead of "
        << standin::describe(from_bytes[i]);
  }
  const Bytes text_record(reinterpret_cast<const unsigned char*>(&other.record_),
                          reinterpret_cast<const unsigned char*>(&other.record_) + 95);
  // Stops at byte 88, where the stamp begins, since each load makes its own.
  EXPECT_EQ(Bytes(text_record.begin(), text_record.begin() + 88),
            Bytes(cached.begin(), cached.begin() + 88));
}

}  // namespace
