// The alarm pass: 66 reports per pass, in table order, numbered from check_seq_, each with the
// state of its bit, and nothing else said to the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/alarm_table.h"
#include "tests/support/device_fixture.h"

namespace {

using standin::AlarmReport;

constexpr std::size_t kRules = 66;

class AlarmPassTest : public DeviceTest {
 protected:
  // Runs one pass over alarm_bits as given, entered with check_seq_ = first; returns its
  // reports, after checking that the pass made no other host call.
  std::vector<AlarmReport> pass(const std::vector<unsigned char>& alarm_bits,
                                unsigned short first = 1) {
    std::copy(alarm_bits.begin(), alarm_bits.end(), dev->record_.alarm_bits);
    dev->check_seq_ = first;
    standin::host().clear();
    dev->RunCheckThreshold();
    for (const std::string& op : ops()) EXPECT_EQ(op, "CheckThresholdBool");
    return standin::host().calls_of<AlarmReport>();
  }
  std::vector<AlarmReport> pass_with_bit(std::size_t byte, unsigned int bit) {
    std::vector<unsigned char> bits(10, 0);
    bits[byte] = static_cast<unsigned char>(1U << bit);
    return pass(bits);
  }
  // Positions (from 1) of the reports with value true.
  static std::vector<std::size_t> set_positions(const std::vector<AlarmReport>& reports) {
    std::vector<std::size_t> set;
    for (std::size_t i = 0; i < reports.size(); ++i)
      if (reports[i].value) set.push_back(i + 1);
    return set;
  }
};

TEST_F(AlarmPassTest, ClearBitsGiveSixtySixFalseReportsNumberedFromCheckSeq) {
  for (const unsigned short first : {1, 1000}) {
    SCOPED_TRACE("check_seq_ " + std::to_string(first));
    const auto reports = pass(std::vector<unsigned char>(10, 0), first);
    ASSERT_EQ(reports.size(), kRules);
    for (std::size_t i = 0; i < kRules; ++i) {
      EXPECT_FALSE(reports[i].value);
      EXPECT_EQ(reports[i].seq, first + i);
    }
    EXPECT_EQ(dev->check_seq_, first + kRules);
  }
}

// What the host learns of each rule (key, alarm id, alarm type name, alarm text, level, and the
// byte and bit of alarm_bits that it reports) is the expected table of alarm_table.tsv; a
// difference names the rule and the field.
TEST_F(AlarmPassTest, EachRuleReportsItsOwnBitWithItsTexts) {
  const std::vector<ExpectedRule> expected = load_alarm_table(KAR_ALARM_TABLE);
  ASSERT_EQ(expected.size(), kRules);
  const auto clear = pass(std::vector<unsigned char>(10, 0));
  ASSERT_EQ(clear.size(), kRules);

  // Find each rule's bit by setting one bit at a time.
  std::vector<std::pair<std::size_t, unsigned int>> bit_of(kRules + 1, {0, 8});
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
        AlarmReport report = reports[i];
        report.value = false;
        EXPECT_TRUE(report == clear[i])
            << "rule " << i + 1 << " with byte " << byte << " bit " << bit;
      }
    }
  }
  std::set<std::pair<std::size_t, unsigned int>> expected_unread = {{1, 0}, {2, 4}, {2, 5},
                                                                    {4, 0}, {9, 6}, {9, 7}};
  for (unsigned int bit = 0; bit < 8; ++bit) expected_unread.insert({0, bit});
  EXPECT_EQ(unread, expected_unread);

  for (std::size_t i = 0; i < kRules; ++i) {
    const ExpectedRule& rule = expected[i];
    const AlarmReport& report = clear[i];
    const std::string which = "rule " + std::to_string(i + 1) + " (" + rule.key + "): ";
    EXPECT_EQ(rule.position, static_cast<int>(i + 1)) << "alarm_table.tsv is out of order";
    EXPECT_EQ(report.key, rule.key) << which << "key";
    EXPECT_EQ(report.alarm_id, rule.alarm_id) << which << "alarm id";
    EXPECT_EQ(report.alarm_type, rule.alarm_type) << which << "alarm type name";
    EXPECT_EQ(report.alarm_text, rule.alarm_text) << which << "alarm text";
    EXPECT_EQ(report.level, rule.level) << which << "level";
    EXPECT_EQ(bit_of[i + 1].first, rule.byte) << which << "byte";
    EXPECT_EQ(bit_of[i + 1].second, rule.bit) << which << "bit";
  }
}

TEST_F(AlarmPassTest, TheTopBitOfAByteIsAnUnsignedBit) {
  EXPECT_TRUE(set_positions(pass_with_bit(1, 0)).empty());
  const auto reports = pass_with_bit(1, 7);
  EXPECT_EQ(set_positions(reports), std::vector<std::size_t>{7});
  EXPECT_EQ(reports.at(6).key, "KAR_6");
}

TEST_F(AlarmPassTest, LevelFourOnlyForHumidityFilterAndHumidifierRunTime) {
  const auto reports = pass(std::vector<unsigned char>(10, 0));
  ASSERT_EQ(reports.size(), kRules);
  const std::set<std::size_t> level_four = {14, 15, 20, 31};
  for (std::size_t i = 0; i < kRules; ++i)
    EXPECT_EQ(reports[i].level, level_four.count(i + 1) ? 4 : 2) << "position " << i + 1;
}

// Through round completion: every pass reports every bit again, numbered from 1.
TEST_F(AlarmPassTest, EveryCompletionReportsTheBitsAgain) {
  std::vector<unsigned char> cached(95, 0);
  cached[78 + 3] = 0x40;  // byte 3 bit 6: position 20
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    standin::host().clear();
    ASSERT_EQ(dev->LoadFromCache(cached.data(), 95), 1);
    const auto reports = standin::host().calls_of<AlarmReport>();
    ASSERT_EQ(reports.size(), kRules);
    EXPECT_EQ(set_positions(reports), std::vector<std::size_t>{20});
    EXPECT_EQ(reports.front().seq, 1);
    EXPECT_EQ(reports.back().seq, 66);
    EXPECT_EQ(dev->check_seq_, 67);
  }
}

}  // namespace
