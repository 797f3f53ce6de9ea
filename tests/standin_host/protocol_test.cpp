// The stand-in host's codec as a device meets it, without a line: bytes handed to process()
// come out as decoded replies in process_payload(), bad frames in process_error(), and the
// host's calls are recorded whether or not a port is open.
#include <gtest/gtest.h>

#include <json/value.h>

#include <string>
#include <vector>

#include "standin_host/host_log.h"
#include "tests/standin_host/reply_catcher.h"
#include "yd1363_line/yd1363_frame.h"

namespace {

using Bytes = std::vector<unsigned char>;

class ProtocolTest : public ::testing::Test {
 protected:
  ProtocolTest() {
    standin::host().recording = true;
    standin::host().clear();
  }
  ~ProtocolTest() override { standin::host().clear(); }

  void feed(const std::string& line) {
    std::string copy = line;
    EXPECT_EQ(dev.process(reinterpret_cast<unsigned char*>(&copy[0]),
                          static_cast<unsigned int>(copy.size())),
              static_cast<int>(line.size()));
  }

  ReplyCatcher dev;
};

std::string reply_frame(unsigned char rtn, const Bytes& info) {
  return yd1363::encode({0x21, 0x01, 0x60, rtn, info});
}

TEST_F(ProtocolTest, DecodesAReplyIntoTheBufferTheDeviceReads) {
  Bytes analog;
  for (int i = 0; i < 30; ++i) analog.push_back(static_cast<unsigned char>(0xF0 - i));
  feed(reply_frame(0x00, analog));
  ASSERT_EQ(dev.replies.size(), 1u);
  Bytes want = {0x21, 0x01, 0x60, 0x00, 60, 0};  // VER ADR CID1 RTN, LENGTH 60 low byte first
  want.insert(want.end(), analog.begin(), analog.end());
  EXPECT_EQ(dev.replies[0], want);
}

TEST_F(ProtocolTest, PutsTheHighByteOfALongLengthInByteFive) {
  feed(reply_frame(0x04, Bytes(150, 0x5A)));  // 300 characters: 0x012C
  ASSERT_EQ(dev.replies.size(), 1u);
  EXPECT_EQ(dev.replies[0][3], 0x04);
  EXPECT_EQ(dev.replies[0][4], 0x2C);
  EXPECT_EQ(dev.replies[0][5], 0x01);
}

TEST_F(ProtocolTest, HandsEachFrameOfAChunkOverOnceInOrder) {
  feed(reply_frame(0x00, {0x01}) + "\r\n" + reply_frame(0x00, {0x02, 0x03}) +
       reply_frame(0x06, {}));
  ASSERT_EQ(dev.replies.size(), 3u);
  EXPECT_EQ(dev.replies[0], (Bytes{0x21, 0x01, 0x60, 0x00, 2, 0, 0x01}));
  EXPECT_EQ(dev.replies[1], (Bytes{0x21, 0x01, 0x60, 0x00, 4, 0, 0x02, 0x03}));
  EXPECT_EQ(dev.replies[2], (Bytes{0x21, 0x01, 0x60, 0x06, 0, 0}));
  EXPECT_EQ(dev.errors, 0);
}

TEST_F(ProtocolTest, GivesBadFramesToProcessErrorAndNeverToProcessPayload) {
  std::string bad_checksum = reply_frame(0x00, {0x11, 0x22});
  bad_checksum[bad_checksum.size() - 2] ^= 0x01;
  std::string bad_lchksum = reply_frame(0x00, {0x11, 0x22});
  bad_lchksum[9] = 'F';
  feed(bad_checksum + bad_lchksum + "~2101ZZ\r" + "~" + std::string(5000, '0') + "\r");
  EXPECT_EQ(dev.errors, 4);
  EXPECT_TRUE(dev.replies.empty());
  feed(reply_frame(0x00, {}));
  EXPECT_EQ(dev.replies.size(), 1u);
}

TEST_F(ProtocolTest, RecordsRequestsWithoutAPortAndSendsNothing) {
  const unsigned char on[] = {0x10};
  EXPECT_EQ(dev.write_pmbus_cmd(0x60, 0x42), -1);
  EXPECT_EQ(dev.write_pmbus_cmd(0x60, 0x45, on, 1), -1);
  EXPECT_EQ(dev.OpenPort(), -1);
  EXPECT_EQ(dev.OpenPort(), -1);
  const auto sent = standin::host().calls_of<standin::RequestSent>();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].cid1, 0x60);
  EXPECT_EQ(sent[0].cid2, 0x42);
  EXPECT_TRUE(sent[0].info.empty());
  EXPECT_EQ(sent[1].info, Bytes{0x10});
  EXPECT_EQ(standin::host().calls_of<standin::PortOpened>().size(), 2u);
  EXPECT_FALSE(dev.IsProcessing());
  EXPECT_FALSE(dev.IsStalled());
}

TEST_F(ProtocolTest, InitRefusesAnAddressBeyondOneByteAndABadTimeout) {
  Json::Value config(Json::objectValue);
  config["port"] = "/dev/ttyUSB7";
  EXPECT_EQ(dev.Init({}, 256, config), -1);
  for (const Json::Value& timeout : {Json::Value(0), Json::Value(-5), Json::Value("100"),
                                     Json::Value(2.5)}) {
    config["reply_timeout_ms"] = timeout;
    EXPECT_EQ(dev.Init({}, 1, config), -1) << timeout.toStyledString();
  }
  EXPECT_EQ(dev.address_, 0u);
  config["reply_timeout_ms"] = 250;
  EXPECT_EQ(dev.Init({}, 7, config), 0);
  EXPECT_EQ(dev.address_, 7u);
}

}  // namespace
