// The stand-in host's port on a real line: a pseudo-terminal whose master side plays the unit.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <json/value.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "standin_host/host_log.h"
#include "standin_host/line.h"
#include "tests/standin_host/pty_line.h"
#include "yd1363_line/frame_trace.h"
#include "yd1363_line/yd1363_frame.h"

namespace {

using Bytes = std::vector<unsigned char>;
const std::string kPollRequest = "~210160420000FDB0\r";  // 0x42 to ADR 1, VER 0x21

class LineTest : public PtyLineTest {
 protected:
  // Configures dev on the line with ADR 1, opens it and lets the line settle.
  void open_device(int reply_timeout_ms = 1000) {
    configure(dev, 1, reply_timeout_ms);
    ASSERT_EQ(dev.OpenPort(), 0);
    settle(dev);
  }

  ReplyCatcher dev;
};

TEST_F(LineTest, SendsTheRequestFrameOnTheLine) {
  open_device();
  EXPECT_EQ(dev.OpenPort(), 0);  // already open: harmless
  EXPECT_EQ(standin::host().calls_of<standin::PortOpened>().size(), 2u);
  EXPECT_EQ(dev.write_pmbus_cmd(0x60, 0x42), static_cast<int>(kPollRequest.size()));
  const unsigned char setpoint[] = {0x80, 0x00, 0xFA};
  dev.write_pmbus_cmd(0x60, 0x49, setpoint, 3);
  EXPECT_EQ(unit_reads(42), kPollRequest + "~21016049A0068000FAFC43\r");
  EXPECT_TRUE(dev.IsProcessing());
  EXPECT_EQ(standin::host().calls_of<standin::RequestSent>().size(), 2u);
}

TEST_F(LineTest, DropsTheEchoAndHandsTheReplyOver) {
  open_device();
  dev.write_pmbus_cmd(0x60, 0x42);
  const std::string reply = yd1363::encode({0x21, 0x01, 0x60, 0x00, {0x12, 0x34}});
  const std::string line = kPollRequest + reply;
  unit_writes(line.substr(0, 7));  // the echo, split, then the reply
  unit_writes(line.substr(7));
  pump_until(dev, 1);
  ASSERT_EQ(dev.replies.size(), 1u);
  EXPECT_EQ(dev.replies[0], (Bytes{0x21, 0x01, 0x60, 0x00, 4, 0, 0x12, 0x34}));
  EXPECT_EQ(dev.errors, 0);
  EXPECT_FALSE(dev.IsProcessing());
}

TEST_F(LineTest, TakesASecondCopyOfTheRequestAsAFrameNotAsAnEcho) {
  open_device();
  dev.write_pmbus_cmd(0x60, 0x42);
  unit_writes(kPollRequest + kPollRequest);
  pump_until(dev, 1);
  EXPECT_EQ(dev.replies.size(), 1u);
}

TEST_F(LineTest, DropsAReplyThatComesWhenNoneIsAwaited) {
  open_device();
  dev.write_pmbus_cmd(0x60, 0x42);
  dev.Reset();  // as the host does when the reply is overdue
  unit_writes(yd1363::encode({0x21, 0x01, 0x60, 0x00, {0x12, 0x34}}));
  pump_for(dev, 300);
  EXPECT_TRUE(dev.replies.empty());
  EXPECT_EQ(dev.errors, 0);
}

TEST_F(LineTest, ForgetsWhatCameBeforeTheRequest) {
  open_device();
  unit_writes(yd1363::encode({0x21, 0x01, 0x60, 0x00, {0x0B, 0xAD}}) + "~2101");  // stale
  pollfd arrived{slave_, POLLIN, 0};
  ASSERT_EQ(poll(&arrived, 1, 1000), 1);  // the stale bytes wait unread on the line
  dev.write_pmbus_cmd(0x60, 0x42);
  unit_writes(yd1363::encode({0x21, 0x01, 0x60, 0x00, {0x12, 0x34}}));
  pump_until(dev, 1);
  ASSERT_EQ(dev.replies.size(), 1u);
  EXPECT_EQ(dev.replies[0], (Bytes{0x21, 0x01, 0x60, 0x00, 4, 0, 0x12, 0x34}));
  EXPECT_EQ(dev.errors, 0);
}

// The reply to a request of a run stopped before this one, still on its way when the port
// opens: nothing goes out until the line was quiet a reply time-out, and that reply is dropped.
TEST_F(LineTest, AfterOpeningTheFirstRequestWaitsForAQuietLineAndWhatCameIsDropped) {
  configure(dev, 1, 300);
  ASSERT_EQ(dev.OpenPort(), 0);
  dev.write_pmbus_cmd(0x60, 0x42);
  EXPECT_TRUE(dev.IsProcessing());
  pump_for(dev, 100);
  EXPECT_EQ(unit_reads_all(10), "") << "nothing goes out while the line settles";
  unit_writes(yd1363::encode({0x21, 0x01, 0x60, 0x00, std::vector<unsigned char>(11, 0x0B)}));
  pump_for(dev, 250);  // the opening's own settling is over by now
  EXPECT_EQ(unit_reads_all(10), "") << "the stale reply moved the end of the settling on";
  pump_for(dev, 250);
  EXPECT_EQ(unit_reads(kPollRequest.size(), 100), kPollRequest);
  const standin::LineCounts counts = standin::line_counts(dev);
  EXPECT_EQ(counts.before_first, 1u);
  EXPECT_EQ(counts.replies, 0u);
  EXPECT_TRUE(dev.replies.empty());
  unit_writes(yd1363::encode({0x21, 0x01, 0x60, 0x00, {0x12, 0x34}}));
  pump_until(dev, 1);
  ASSERT_EQ(dev.replies.size(), 1u) << "the first request takes its own reply";
  EXPECT_EQ(dev.replies[0], (Bytes{0x21, 0x01, 0x60, 0x00, 4, 0, 0x12, 0x34}));
}

TEST_F(LineTest, AFrameReadBeforeTheNextRequestWentOutIsNotItsReply) {
  open_device();
  dev.next_cid2 = 0x43;  // the device asks on as soon as a reply is in
  dev.write_pmbus_cmd(0x60, 0x42);
  const std::string first = yd1363::encode({0x21, 0x01, 0x60, 0x00, {0x12, 0x34}});
  const std::string stale = yd1363::encode({0x21, 0x01, 0x60, 0x00, {0x0B, 0xAD}});
  unit_writes(first + stale);  // one read takes both
  pump_until(dev, 1);
  ASSERT_EQ(unit_reads(kPollRequest.size() + 18).size(), kPollRequest.size() + 18);
  unit_writes(yd1363::encode({0x21, 0x01, 0x60, 0x00, {0x56, 0x78}}));
  pump_until(dev, 2);
  ASSERT_EQ(dev.replies.size(), 2u);
  EXPECT_EQ(dev.replies[0], (Bytes{0x21, 0x01, 0x60, 0x00, 4, 0, 0x12, 0x34}));
  EXPECT_EQ(dev.replies[1], (Bytes{0x21, 0x01, 0x60, 0x00, 4, 0, 0x56, 0x78}));
}

TEST_F(LineTest, ReportsAStallOnlyAfterTheReplyTimeout) {
  open_device(300);
  dev.write_pmbus_cmd(0x60, 0x42);
  EXPECT_FALSE(dev.IsStalled());
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(dev.IsStalled());
  dev.Reset();
  EXPECT_FALSE(dev.IsStalled());
}

TEST_F(LineTest, TheTimeoutCountsFromWhenTheLineHasCarriedTheRequest) {
  dev.baud_rate_ = 1200;  // the 18 characters of a poll request take 150 ms
  open_device(100);
  dev.write_pmbus_cmd(0x60, 0x42);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(dev.IsStalled());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(dev.IsStalled());
}

TEST_F(LineTest, PumpReturnsZeroWhenNothingCame) {
  open_device();
  EXPECT_EQ(standin::pump(dev, 20), 0);
}

TEST_F(LineTest, ToldOnceWhenTheLineGoesAway) {
  open_device();
  dev.write_pmbus_cmd(0x60, 0x42);
  close(master_);  // the adapter is unplugged
  master_ = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(standin::pump(dev, 100), -1);
  EXPECT_EQ(standin::pump(dev, 100), -1);
  EXPECT_EQ(dev.write_pmbus_cmd(0x60, 0x43), -1);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("serial port " + slave_path_ + ": line failed"), std::string::npos) << told;
  EXPECT_EQ(told.find('\n'), told.size() - 1) << told;
  EXPECT_FALSE(dev.IsStalled());
  EXPECT_EQ(standin::host().calls_of<standin::RequestSent>().size(), 2u);
}

TEST_F(LineTest, OpenPortSaysWhyALineDoesNotOpen) {
  struct Case {
    std::string path;
    int baud;
    std::string told;
  };
  const Case cases[] = {{"/dev/no-such-adapter", 9600, "cannot open: No such file"},
                        {"/dev/null", 9600, "not a serial device"},
                        {slave_path_, 12345, "unsupported speed 12345"}};
  for (const Case& c : cases) {
    ReplyCatcher device;
    Json::Value config(Json::objectValue);
    config["port"] = c.path;
    device.Init({}, 1, config);
    device.baud_rate_ = c.baud;
    testing::internal::CaptureStderr();
    EXPECT_EQ(device.OpenPort(), -1) << c.path;
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("serial port " + c.path + ": " + c.told), std::string::npos) << told;
    EXPECT_EQ(device.write_pmbus_cmd(0x60, 0x42), -1);
  }
}

TEST_F(LineTest, TracesEveryFrameSentAndReceivedOnOneLineEach) {
  std::FILE* trace = std::tmpfile();
  ASSERT_NE(trace, nullptr);
  yd1363::set_frame_trace(trace);
  open_device();
  dev.write_pmbus_cmd(0x60, 0x42);
  const std::string reply = yd1363::encode({0x21, 0x01, 0x60, 0x00, {}});
  std::string corrupt = reply;
  corrupt[8] = '1';
  unit_writes(kPollRequest + corrupt + reply);
  pump_until(dev, 1, 1);
  std::rewind(trace);
  std::string dumped;
  char line[256];
  while (std::fgets(line, sizeof line, trace) != nullptr) dumped += line;
  std::fclose(trace);
  const std::string bare = reply.substr(0, reply.size() - 1);
  const std::string bare_corrupt = corrupt.substr(0, corrupt.size() - 1);
  EXPECT_EQ(dumped, "-> ~210160420000FDB0\n<- ~210160420000FDB0  [echo]\n<- " + bare_corrupt +
                        "  [bad CHKSUM]\n<- " + bare + "\n");
}

}  // namespace

namespace {

// After a time-out the unit is asked again only once its late reply came (dropped, counted with
// its delay) or one reply time-out more passed.
TEST_F(LineTest, AfterATimeOutTheNextRequestWaitsForTheLateReplyWhichIsDropped) {
  open_device(100);
  dev.write_pmbus_cmd(0x60, 0x42);
  EXPECT_EQ(unit_reads(18), kPollRequest);
  pump_for(dev, 150);
  ASSERT_TRUE(dev.IsStalled());
  dev.Reset();
  EXPECT_TRUE(standin::settling(dev));
  dev.write_pmbus_cmd(0x60, 0x43);
  EXPECT_EQ(unit_reads_all(30), "") << "sent while the address settles";
  unit_writes(yd1363::encode({0x21, 0x01, 0x60, 0x00, {0x12, 0x34}}));  // the 0x42 reply, late
  pump_for(dev, 30);
  EXPECT_TRUE(dev.replies.empty());
  const standin::LineCounts counts = standin::line_counts(dev);
  EXPECT_EQ(counts.late_replies, 1u);
  EXPECT_EQ(counts.late_cid2, 0x42);
  EXPECT_GE(counts.late_ms, 100);
  EXPECT_EQ(unit_reads(18), "~210160430000FDAF\r") << "sent as the late reply came";
  // Without a late reply, one time-out more: it goes out on its own once the settling ended.
  for (int i = 0; i < 100 && !dev.IsStalled(); ++i) pump_for(dev, 5);
  dev.Reset();
  dev.write_pmbus_cmd(0x60, 0x42);
  bool waited = false;
  std::string sent;
  for (int i = 0; i < 100 && sent.empty(); ++i) {
    const bool settling = standin::settling(dev);
    pump_for(dev, 5);
    sent = unit_reads_all(1);
    if (settling && sent.empty()) waited = true;
  }
  EXPECT_TRUE(waited);
  EXPECT_EQ(sent, kPollRequest);
  EXPECT_FALSE(standin::settling(dev));
}

// A copy of a reply with INFO is dropped, never the next request's reply; an acknowledgement
// answering two requests is two answers.
TEST_F(LineTest, DropsARepeatedReplyButTakesTwoAcknowledgements) {
  open_device();
  dev.next_cid2 = 0x43;
  dev.write_pmbus_cmd(0x60, 0x42);
  const std::string reply = yd1363::encode({0x21, 0x01, 0x60, 0x00, {0x12, 0x34}});
  unit_writes(reply + reply);
  pump_for(dev, 50);
  EXPECT_EQ(dev.replies.size(), 1u);
  EXPECT_EQ(standin::line_counts(dev).repeats, 1u);
  EXPECT_EQ(standin::line_counts(dev).repeat_cid2, 0x42);
  const std::string ack = yd1363::encode({0x21, 0x01, 0x60, 0x00, {}});
  unit_writes(ack);
  pump_for(dev, 30);
  unit_writes(ack);
  pump_for(dev, 30);
  EXPECT_EQ(dev.replies.size(), 3u);
}

}  // namespace
