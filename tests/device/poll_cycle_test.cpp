// The poll round through the stand-in host: the five requests, the length test of each reply,
// where its INFO lands in the record, and the one publication of a complete round.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/get_ttime.h"
#include "standin_host/decoded_reply.h"
#include "tests/support/device_fixture.h"
#include "tests/support/unit_reply.h"

namespace {

using Bytes = std::vector<unsigned char>;

// `size` INFO bytes first, first + 1, ...: distinct across the round so a misplaced byte shows.
Bytes info_from(unsigned char first, std::size_t size) {
  Bytes info(size);
  for (std::size_t i = 0; i < size; ++i) info[i] = static_cast<unsigned char>(first + i);
  return info;
}

// Where a step's INFO goes: the record's group, and whether it is 16-bit words sent MSB first.
// Written here from the record's layout, independently of the plug-in's table of poll steps.
struct Group {
  int step;
  std::size_t offset;
  std::size_t size;
  bool words;
  int next_step;
  int next_request;  // CID2 sent after an accepted reply; 0: the round is done
};
const Group kGroups[] = {{1, 4, 30, true, 2, 0x43},
                         {2, 34, 19, false, 3, 0x47},
                         {3, 53, 12, true, 5, 0x82},
                         {5, 65, 13, false, 6, 0x85},
                         {6, 78, 10, false, 6, 0}};

const Group& group_of(int step) {
  for (const Group& group : kGroups)
    if (group.step == step) return group;
  throw std::logic_error("no such step");
}

// `record` with the INFO of an accepted reply at `step` placed as the record holds it.
Bytes placed(Bytes record, int step, const Bytes& info) {
  const Group& group = group_of(step);
  for (std::size_t i = 0; i < group.size; ++i)
    record[group.offset + i] = group.words ? info[i ^ 1] : info[i];
  return record;
}

Bytes stamp_of(const KAR& dev) {
  const TTime stamp = get_ttime(dev.last_round_time_);
  return {stamp.begin(), stamp.end()};
}

class PollCycleTest : public DeviceTest {
 protected:
  // Hands the device a decoded reply with `info` and LENGTH `length_chars` (two per byte when
  // not given); returns process_payload()'s result.
  int answer(const Bytes& info, long length_chars = -1, unsigned char rtn = 0) {
    buffer_ = unit_reply(rtn, info, length_chars);
    return standin::deliver(*dev, buffer_);
  }
  int answer_at(int step, const Bytes& info, long length_chars = -1) {
    dev->poll_step = step;
    return answer(info, length_chars);
  }
  // The CID2 of every request sent.
  std::vector<int> requests() const {
    std::vector<int> cid2;
    for (const standin::RequestSent& sent : standin::host().calls_of<standin::RequestSent>()) {
      EXPECT_EQ(sent.cid1, 0x60);
      EXPECT_TRUE(sent.info.empty());
      cid2.push_back(sent.cid2);
    }
    return cid2;
  }
  // Runs RefreshStatus and a full round whose INFO bytes start at `first`; returns the record
  // the replies alone make (stamp and device_id as before the round).
  Bytes full_round(unsigned char first) {
    Bytes expected = record();
    EXPECT_EQ(dev->RefreshStatus(), 1);
    const std::size_t sizes[] = {30, 19, 12, 13, 11};  // step 6: one byte more than it takes
    const long lengths[] = {60, 38, 24, 26, 22};
    for (std::size_t i = 0; i < 5; ++i) {
      const int step = dev->poll_step;
      const Bytes info = info_from(first, sizes[i]);
      first = static_cast<unsigned char>(first + sizes[i]);
      EXPECT_EQ(answer(info, lengths[i]), i < 4 ? 1 : 0) << "reply " << i + 1;
      expected = placed(expected, step, info);
    }
    return expected;
  }

  Bytes buffer_;
};

TEST_F(PollCycleTest, FullRoundPublishesTheRepliesOnceWithTheirStamp) {
  dev->record_.device_id = 0x11223344;
  Bytes expected = full_round(0x01);
  std::memcpy(&expected[88], stamp_of(*dev).data(), 7);

  EXPECT_EQ(requests(), (std::vector<int>{0x42, 0x43, 0x47, 0x82, 0x85}));
  const std::vector<std::string> calls = ops();
  ASSERT_GE(calls.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 8),
            (std::vector<std::string>{"RefreshStatus", "write_pmbus_cmd", "write_pmbus_cmd",
                                      "write_pmbus_cmd", "write_pmbus_cmd", "write_pmbus_cmd",
                                      "SendSP", "Reset"}));
  const auto published = standin::host().calls_of<standin::RecordPublished>();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].data, expected);
  EXPECT_EQ(standin::host().calls_of<standin::HistoryWrite>().size(), 1u);
  EXPECT_EQ(record(), expected);
  EXPECT_EQ(dev->poll_step, 6);
}

TEST_F(PollCycleTest, WordsAreStoredLeastSignificantByteFirst) {
  Bytes analog(30, 0);
  analog[0] = 0xFF, analog[1] = 0x38;  // analog[0], signed: -200
  analog[4] = 0xFF, analog[5] = 0x38;  // analog[2], unsigned: the same bits, positive
  ASSERT_EQ(answer_at(1, analog), 1);
  const Bytes bytes = record();
  EXPECT_EQ(bytes[4], 0x38);
  EXPECT_EQ(bytes[5], 0xFF);
  int16_t signed_value;
  uint16_t unsigned_value;
  std::memcpy(&signed_value, &bytes[4], 2);
  std::memcpy(&unsigned_value, &bytes[8], 2);
  EXPECT_EQ(signed_value, -200);
  EXPECT_EQ(unsigned_value, 0xFF38);

  dev->record_.switch_state[18] = 0xA5;  // offset 52
  dev->record_.ext82[0] = 0x5A;          // offset 65
  Bytes params(12, 0);
  params[0] = 0x01, params[1] = 0x2C;
  ASSERT_EQ(answer_at(3, params), 1);
  const Bytes after = record();
  EXPECT_EQ(after[53], 0x2C);
  EXPECT_EQ(after[54], 0x01);
  uint16_t param;
  std::memcpy(&param, &after[53], 2);
  EXPECT_EQ(param, 300);
  EXPECT_EQ(after[52], 0xA5);
  EXPECT_EQ(after[65], 0x5A);
}

struct LengthCase {
  int step;
  long length;  // LENGTH in line characters
  bool accepted;
};

TEST_F(PollCycleTest, EachStepJudgesTheUnsignedInfoLength) {
  const LengthCase cases[] = {
      {1, 58, false},     {1, 59, false},    {1, 60, true},  {1, 61, false},    {1, 62, false},
      {1, 0x3C00, false},  // the length bytes swapped: 0x00 0x3C
      {2, 37, false},     {2, 38, true},     {2, 200, true}, {2, 0xFFFF, true}, {3, 23, false},
      {3, 24, true},      {3, 0x8000, true}, {5, 25, false}, {5, 26, true},     {6, 20, false},
      {6, 21, false},     {6, 22, true},     {6, 0, false},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE("step " + std::to_string(c.step) + ", L = " + std::to_string(c.length));
    dev = std::make_unique<KAR>();
    std::memset(&dev->record_, 0xEE, sizeof dev->record_);
    standin::host().clear();
    const Group& group = group_of(c.step);
    const Bytes before = record();
    const Bytes info = info_from(0x01, std::max<std::size_t>(group.size, c.length / 2));

    const int result = answer_at(c.step, info, c.length);

    if (!c.accepted) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(ops(), std::vector<std::string>{"Reset"});
      EXPECT_EQ(record(), before);
      EXPECT_EQ(dev->poll_step, c.step);
      continue;
    }
    Bytes expected = placed(before, c.step, info);
    EXPECT_EQ(dev->poll_step, group.next_step);
    if (group.next_request != 0) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(requests(), std::vector<int>{group.next_request});
      EXPECT_EQ(ops(), std::vector<std::string>{"write_pmbus_cmd"});
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(requests().empty());
      EXPECT_EQ(standin::host().calls_of<standin::RecordPublished>().size(), 1u);
      std::memcpy(&expected[88], stamp_of(*dev).data(), 7);
    }
    EXPECT_EQ(record(), expected);
  }
}

TEST_F(PollCycleTest, StepsOutsideTheRoundAreLeftAlone) {
  for (const int step : {0, 4, 7, 99, 101, 111, 310, 320, -1}) {
    SCOPED_TRACE("poll_step " + std::to_string(step));
    standin::host().clear();
    const Bytes before = record();
    EXPECT_EQ(answer_at(step, info_from(0x01, 30)), 1);
    EXPECT_TRUE(ops().empty());
    EXPECT_EQ(record(), before);
    EXPECT_EQ(dev->poll_step, step);
  }
}

TEST_F(PollCycleTest, ControlStepsTakeTheReplyAsAControlAnswer) {
  for (const int step : {100, 102, 106, 110}) {
    SCOPED_TRACE("poll_step " + std::to_string(step));
    standin::host().clear();
    const Bytes before = record();
    // A reply that step 1 would accept as data.
    EXPECT_EQ(answer_at(step, info_from(0x01, 30)), 0);
    EXPECT_EQ(ops(), std::vector<std::string>{"Reset"});
    EXPECT_EQ(record(), before);
    EXPECT_EQ(dev->poll_step, step);
  }
}

TEST_F(PollCycleTest, ARoundThatFailsPublishesNothingAndKeepsTheLaterGroups) {
  full_round(0x01);
  const Bytes published = record();
  const auto completed_at = dev->last_round_time_;
  standin::host().clear();

  ASSERT_EQ(dev->RefreshStatus(), 1);
  const Bytes analog = info_from(0x90, 30), switches = info_from(0xB0, 19);
  ASSERT_EQ(answer(analog), 1);
  ASSERT_EQ(answer(switches), 1);
  EXPECT_EQ(answer(info_from(0xD0, 11)), 0);  // L = 22 at step 3: too short

  EXPECT_EQ(ops(), (std::vector<std::string>{"RefreshStatus", "write_pmbus_cmd", "write_pmbus_cmd",
                                             "write_pmbus_cmd", "Reset"}));
  EXPECT_EQ(dev->poll_step, 3);
  EXPECT_EQ(record(), placed(placed(published, 1, analog), 2, switches));
  EXPECT_EQ(dev->last_round_time_, completed_at);
}

TEST_F(PollCycleTest, TheReturnCodeOfAPollReplyIsNotExamined) {
  const Bytes params = info_from(0x40, 12);
  dev->poll_step = 3;
  EXPECT_EQ(answer(params, 24, 0x04), 1);
  EXPECT_EQ(record(), placed(Bytes(95, 0), 3, params));
  EXPECT_EQ(requests(), std::vector<int>{0x82});
}

TEST_F(PollCycleTest, RefreshStatusAbandonsTheRoundInProgress) {
  dev->poll_step = 5;
  EXPECT_EQ(dev->RefreshStatus(), 1);
  EXPECT_EQ(dev->poll_step, 1);
  EXPECT_EQ(ops(), (std::vector<std::string>{"RefreshStatus", "write_pmbus_cmd"}));
  EXPECT_EQ(requests(), std::vector<int>{0x42});

  // The reply the 0x82 request would have had is judged as the 0x42 reply.
  standin::host().clear();
  EXPECT_EQ(answer(info_from(0x01, 13)), 0);
  EXPECT_EQ(ops(), std::vector<std::string>{"Reset"});
  EXPECT_EQ(record(), Bytes(95, 0));
}

// A poll round and a cache load of the record it published complete alike.
TEST_F(PollCycleTest, CompletionAfterAPollRoundIsTheCacheLoadsCompletion) {
  const auto set_up = [](KAR& device) {
    device.ao_keys_ = {"KAR_ao_1", "KAR_ao_2"};
    device.ao_values_ = {{"KAR_ao_2", 23.5f}};
    device.rule_values_.resize(2);
  };
  // The calls from the publication on, without the record's stamp.
  const auto completion = [] {
    std::vector<standin::HostCall> calls = standin::host().calls;
    std::size_t first = 0;
    while (first < calls.size() && !standin::as<standin::RecordPublished>(calls[first])) ++first;
    calls.erase(calls.begin(), calls.begin() + static_cast<long>(first));
    for (standin::HostCall& call : calls) without_stamp(call);
    return calls;
  };
  set_up(*dev);
  full_round(0x01);
  const auto polled = completion();
  const Bytes published = record();

  standin::host().clear();
  KAR cached;
  set_up(cached);
  ASSERT_EQ(cached.LoadFromCache(published.data(), 95), 1);
  const auto loaded = completion();

  ASSERT_EQ(loaded.size(), polled.size());
  ASSERT_GT(polled.size(), 66u);
  for (std::size_t i = 0; i < polled.size(); ++i) {
    EXPECT_TRUE(loaded[i].event == polled[i].event)
        << "call " << i << ": " << standin::describe(loaded[i]) << " instead of "
        << standin::describe(polled[i]);
  }
}

}  // namespace
