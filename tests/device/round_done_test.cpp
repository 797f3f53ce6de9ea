// Completion of a round: the order of its host calls and of its "rvSize is " line, what the
// analog and batch checks see, and what alarm_changed_ collects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/stdout_watch.h"
#include "tests/support/device_fixture.h"

namespace {

using standin::host;
using standin::HostCall;

// Records what a completion does as one list of names, host calls and printed text together, so
// that a test can compare the order of the two kinds.
class RoundDoneTest : public DeviceTest {
 protected:
  // The listeners in these tests capture locals and watch_ by reference. One left behind when an
  // exception ends a test early would be called later with dangling references.
  ~RoundDoneTest() override { host().listener = nullptr; }

  // Runs a completion; returns the host calls by name, with each flushed piece of standard
  // output shown where it appeared as "stdout: <text>".
  std::vector<std::string> complete() {
    std::vector<std::string> seen;
    // Output is drained before the call's own name is added, so text printed between two host
    // calls lands between their names in the list.
    host().listener = [&](const HostCall& call) {
      const std::string out = watch_.take_flushed();
      if (!out.empty()) seen.push_back("stdout: " + out);
      seen.push_back(standin::name(call.event));
    };
    dev->RoundDone();
    host().listener = nullptr;
    // Picks up text flushed after the last host call, which no listener call would see.
    const std::string out = watch_.take_flushed();
    if (!out.empty()) seen.push_back("stdout: " + out);
    EXPECT_EQ(watch_.unflushed(), "");
    return seen;
  }

  StdoutWatch watch_;
};

// Two of the three keys have a value, so two pairs of CheckAOReport and CheckThreshold are due:
// the key without a value is passed over and the repeated key is checked twice.
TEST_F(RoundDoneTest, StepsComeInTheirOrder) {
  // With this bit set the first of the 66 alarm checks has to report true, as asserted below.
  dev->record_.alarm_bits[1] = 0x02;
  dev->ao_keys_ = {"KAR_ao_none", "KAR_ao_1", "KAR_ao_1"};  // no value; one listed twice
  dev->ao_values_ = {{"KAR_ao_1", 21.5f}};
  dev->rule_values_.resize(3);
  // A leftover count, to show the restart: going on from 500 would end at 566 instead of 67.
  dev->check_seq_ = 500;
  host().answers.check_ao_report = true;  // a true answer must not skip the later checks

  std::vector<std::string> expected = {"SendSP", "Reset"};
  expected.insert(expected.end(), 66, "CheckThresholdBool");
  expected.insert(expected.end(),
                  {"CheckAOReport", "CheckThreshold", "CheckAOReport", "CheckThreshold",
                   "stdout: rvSize is 3\n", "DoBatchCheckThreshold", "SaveDeviceHistory"});
  EXPECT_EQ(complete(), expected);

  const auto sent = host().calls_of<standin::RecordPublished>();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, 5167);
  EXPECT_FALSE(sent[0].flag);
  EXPECT_EQ(sent[0].data, record());
  const auto saved = host().calls_of<standin::HistoryWrite>();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].data, record());

  const auto alarms = host().calls_of<standin::AlarmReport>();
  EXPECT_EQ(alarms.front().seq, 1);  // check_seq_ restarts at 1
  EXPECT_TRUE(alarms.front().value);
  for (const standin::AnalogCheck& check : host().calls_of<standin::AnalogCheck>()) {
    EXPECT_EQ(check.key, "KAR_ao_1");
    EXPECT_EQ(check.value, 21.5f);
  }
  for (const standin::ThresholdCheck& check : host().calls_of<standin::ThresholdCheck>()) {
    EXPECT_EQ(check.key, "KAR_ao_1");
    EXPECT_EQ(check.name, "");
    EXPECT_EQ(check.value, 21.5f);
    EXPECT_EQ(check.kind, 1);
  }
  EXPECT_EQ(host().calls_of<standin::BatchCheck>().at(0).rules, 3u);

  EXPECT_TRUE(dev->data_ready_);
  EXPECT_TRUE(dev->rule_values_.empty());
  EXPECT_EQ(dev->ao_values_.size(), 1u);  // looked up, not inserted
  // The restart at 1 plus 66 alarm checks makes 67, so the analog and batch checks do not advance
  // the counter.
  EXPECT_EQ(dev->check_seq_, 67);
}

// One completion: the state of alarm_changed_ before it, the answers the host gives during it, and
// the state expected after. The number of analog answers also sets how many keys the device gets.
struct ChangedCase {
  const char* name;
  bool changed_before;
  std::vector<bool> ao_answers;  // one per CheckAOReport, in order
  int batch_answer;
  std::size_t rules;
  bool changed_after;
};

// alarm_changed_ is cleared first and then set by a true analog answer or a non-zero batch answer,
// negative ones included. A later false answer does not clear it again.
TEST_F(RoundDoneTest, AlarmChangedCollectsTheAnalogAndBatchAnswers) {
  const ChangedCase cases[] = {
      {"cleared at the start", true, {}, 0, 0, false},
      {"analog answers all false", false, {false, false}, 0, 1, false},
      {"an earlier true analog answer stays", false, {true, false}, 0, 0, true},
      {"a later true analog answer", false, {false, true}, 0, 2, true},
      {"batch answer non-zero", false, {}, 7, 0, true},
      {"batch answer negative", false, {}, -1, 3, true},
      {"both", false, {true}, 1, 0, true},
  };
  for (const ChangedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh device per case, since the keys and values added below would otherwise pile up from
    // case to case.
    dev = std::make_unique<KAR>();
    host().clear();
    dev->alarm_changed_ = c.changed_before;
    for (std::size_t i = 0; i < c.ao_answers.size(); ++i) {
      dev->ao_keys_.push_back("KAR_ao_" + std::to_string(i));
      dev->ao_values_[dev->ao_keys_.back()] = static_cast<float>(i);
    }
    dev->rule_values_.resize(c.rules);
    host().answers.batch_check = c.batch_answer;
    std::size_t asked = 0;
    // The answer is chosen inside the listener, which works because the host calls it before it
    // reads the answer. A check beyond the listed answers makes at() throw.
    host().listener = [&](const HostCall& call) {
      if (standin::as<standin::AnalogCheck>(call))
        host().answers.check_ao_report = c.ao_answers.at(asked++);
      // The count line must already be flushed when the batch check begins, so it is taken here
      // and not after the completion.
      if (standin::as<standin::BatchCheck>(call)) {
        EXPECT_EQ(watch_.take_flushed(), "rvSize is " + std::to_string(c.rules) + "\n");
      }
    };
    dev->RoundDone();
    host().listener = nullptr;

    EXPECT_EQ(dev->alarm_changed_, c.changed_after);
    // Every key was asked about, so a true answer did not cut the analog pass short.
    EXPECT_EQ(asked, c.ao_answers.size());
    EXPECT_EQ(host().calls_of<standin::BatchCheck>().size(), 1u);
    EXPECT_TRUE(dev->rule_values_.empty());
  }
}

TEST_F(RoundDoneTest, TheLineGivesTheCountInDecimalAsOneFlushedLine) {
  // The counts tell decimal from other bases: 305 in hexadecimal would read 131. One device serves
  // all of them, as each completion leaves rule_values_ empty.
  for (std::size_t count : {0u, 7u, 10u, 305u, 4096u}) {
    SCOPED_TRACE(count);
    dev->rule_values_.resize(count);
    dev->RoundDone();
    EXPECT_EQ(watch_.take_flushed(), "rvSize is " + std::to_string(count) + "\n");
    EXPECT_EQ(watch_.unflushed(), "");
  }
}

// The template alone, to see which of its calls go through the table of virtual operations.
class ProbeDevice final : public UniDataDevice<KAR_t, PMBusProtocol, 5167> {
 public:
  int process_payload() override { return 0; }
  // Counts the publications that reach this override; the test expects none.
  int SendSP(int, const unsigned char*, unsigned int, bool) override {
    ++sends_overridden;
    return 0;
  }
  // Stands in for the 66 alarm checks and counts the passes.
  void RunCheckThreshold() override { ++alarm_passes; }

  int sends_overridden = 0;
  int alarm_passes = 0;
};

// The record reaches the host although the device overrides SendSP, so RoundDone does not dispatch
// that call virtually. RunCheckThreshold does go to the override. Making both calls alike would
// fail one of the two counts.
TEST_F(RoundDoneTest, PublishesThroughTheHostsSendSPAndRunsTheDevicesAlarmPass) {
  ProbeDevice probe;
  probe.RoundDone();
  EXPECT_EQ(probe.sends_overridden, 0);
  EXPECT_EQ(host().calls_of<standin::RecordPublished>().size(), 1u);
  EXPECT_EQ(probe.alarm_passes, 1);
  EXPECT_EQ(watch_.take_flushed(), "rvSize is 0\n");
}

}  // namespace
