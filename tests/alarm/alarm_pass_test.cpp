// The alarm pass: 66 reports per pass, in table order, numbered from check_seq_, each with the
// state of its bit, and nothing else said to the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/device_fixture.h"

namespace {

using standin::HostCall;

// Argument positions of a CheckThresholdBool call as the stand-in host keeps them.
enum Arg { kLevel, kKey, kAlarmId, kAlarmType, kAlarmText, kValue, kSeq };

constexpr std::size_t kRules = 66;

class AlarmPassTest : public DeviceTest {
 protected:
  // Runs one pass over alarm_bits as given, entered with check_seq_ = first; returns its
  // reports, after checking that the pass made no other host call.
  std::vector<HostCall> pass(const std::vector<unsigned char>& alarm_bits,
                             unsigned short first = 1) {
    std::copy(alarm_bits.begin(), alarm_bits.end(), dev->record_.alarm_bits);
    dev->check_seq_ = first;
    standin::host().clear();
    dev->RunCheckThreshold();
    for (const std::string& op : ops()) EXPECT_EQ(op, "CheckThresholdBool");
    return standin::host().calls;
  }
  std::vector<HostCall> pass_with_bit(std::size_t byte, unsigned int bit) {
    std::vector<unsigned char> bits(10, 0);
    bits[byte] = static_cast<unsigned char>(1U << bit);
    return pass(bits);
  }
  // Positions (from 1) of the reports with value true.
  static std::vector<std::size_t> set_positions(const std::vector<HostCall>& reports) {
    std::vector<std::size_t> set;
    for (std::size_t i = 0; i < reports.size(); ++i)
      if (reports[i].args.at(kValue) == "true") set.push_back(i + 1);
    return set;
  }
};

// FNV-1a, 64 bits.
uint64_t fnv1a(const std::string& data) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char c : data) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

TEST_F(AlarmPassTest, ClearBitsGiveSixtySixFalseReportsNumberedFromCheckSeq) {
  for (const unsigned short first : {1, 1000}) {
    SCOPED_TRACE("check_seq_ " + std::to_string(first));
    const auto reports = pass(std::vector<unsigned char>(10, 0), first);
    ASSERT_EQ(reports.size(), kRules);
    for (std::size_t i = 0; i < kRules; ++i) {
      EXPECT_EQ(reports[i].args.at(kValue), "false");
      EXPECT_EQ(reports[i].args.at(kSeq), std::to_string(first + i));
    }
    EXPECT_EQ(dev->check_seq_, first + kRules);
  }
}

// What the host learns of each rule (key, alarm id, alarm type name, alarm text, level, and the
// byte and bit of alarm_bits that it reports) is pinned by one digest: FNV-1a 64 over the rules
// in reporting order, each field as UTF-8 text (numbers in decimal) followed by a NUL byte.
TEST_F(AlarmPassTest, EachRuleReportsItsOwnBitWithItsTexts) {
  const auto clear = pass(std::vector<unsigned char>(10, 0));
  ASSERT_EQ(clear.size(), kRules);

  // Find each rule's bit by setting one bit at a time.
  std::vector<std::pair<std::size_t, unsigned int>> bit_of(kRules + 1);
  std::set<std::pair<std::size_t, unsigned int>> unread;
  for (std::size_t byte = 0; byte < 10; ++byte) {
    for (unsigned int bit = 0; bit < 8; ++bit) {
      const auto reports = pass_with_bit(byte, bit);
      ASSERT_EQ(reports.size(), kRules);
      const auto set = set_positions(reports);
      ASSERT_LE(set.size(), 1u) << "byte " << byte << " bit " << bit;
      if (set.empty())
        unread.insert({byte, bit});
      else
        bit_of[set[0]] = {byte, bit};
      for (std::size_t i = 0; i < kRules; ++i) {  // the other reports do not change
        std::vector<std::string> args = reports[i].args;
        args[kValue] = "false";
        EXPECT_EQ(args, clear[i].args);
      }
    }
  }
  std::set<std::pair<std::size_t, unsigned int>> expected_unread = {{1, 0}, {2, 4}, {2, 5},
                                                                    {4, 0}, {9, 6}, {9, 7}};
  for (unsigned int bit = 0; bit < 8; ++bit) expected_unread.insert({0, bit});
  EXPECT_EQ(unread, expected_unread);
  ASSERT_EQ(unread.size(), 80 - kRules);  // so every rule has a bit of its own

  std::string fields;
  for (std::size_t i = 0; i < kRules; ++i) {
    const std::vector<std::string>& args = clear[i].args;
    for (const std::string& field :
         {args.at(kKey), args.at(kAlarmId), args.at(kAlarmType), args.at(kAlarmText),
          args.at(kLevel), std::to_string(bit_of[i + 1].first),
          std::to_string(bit_of[i + 1].second)}) {
      fields += field;
      fields += '\0';
    }
  }
  EXPECT_EQ(fields.size(), 4080u);
  EXPECT_EQ(fnv1a(fields), 0xaea1d896cfbb176cULL);
}

TEST_F(AlarmPassTest, TheTopBitOfAByteIsAnUnsignedBit) {
  EXPECT_TRUE(set_positions(pass_with_bit(1, 0)).empty());
  const auto reports = pass_with_bit(1, 7);
  EXPECT_EQ(set_positions(reports), std::vector<std::size_t>{7});
  EXPECT_EQ(reports.at(6).args.at(kKey), "KAR_6");
}

TEST_F(AlarmPassTest, LevelFourOnlyForHumidityFilterAndHumidifierRunTime) {
  const auto reports = pass(std::vector<unsigned char>(10, 0));
  ASSERT_EQ(reports.size(), kRules);
  const std::set<std::size_t> level_four = {14, 15, 20, 31};
  for (std::size_t i = 0; i < kRules; ++i)
    EXPECT_EQ(reports[i].args.at(kLevel), level_four.count(i + 1) ? "4" : "2")
        << "position " << i + 1;
}

// Through round completion: every pass reports every bit again, numbered from 1.
TEST_F(AlarmPassTest, EveryCompletionReportsTheBitsAgain) {
  std::vector<unsigned char> cached(95, 0);
  cached[78 + 3] = 0x40;  // byte 3 bit 6: position 20
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    standin::host().clear();
    ASSERT_EQ(dev->LoadFromCache(cached.data(), 95), 1);
    const auto reports = standin::host().calls_to("CheckThresholdBool");
    ASSERT_EQ(reports.size(), kRules);
    EXPECT_EQ(set_positions(reports), std::vector<std::size_t>{20});
    EXPECT_EQ(reports.front().args.at(kSeq), "1");
    EXPECT_EQ(reports.back().args.at(kSeq), "66");
    EXPECT_EQ(dev->check_seq_, 67);
  }
}

}  // namespace
