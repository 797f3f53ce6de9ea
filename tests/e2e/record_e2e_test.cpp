// A round over the line: what the runner receives is the unit's answers placed as the record
// lays them out, and the unit's alarm bits come out as alarm reports.
#include <algorithm>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "tests/e2e/bench_fixture.h"

namespace {

// Four different bytes, so a record with its bytes in the wrong order would not compare equal.
constexpr unsigned kDataId = 0x12345678;

TEST_F(BenchOnPty, EveryPublishedRecordIsTheScenarioPlacedByteForByte) {
  const Json::Value scenario = distinctive_scenario();
  ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", scenario)}).empty());

  const BenchRun run = bench({"--rounds", "2", "--data-id", std::to_string(kDataId)});

  ASSERT_EQ(run.exit_status, 0) << run.err;
  const auto records = run.events("record");
  ASSERT_EQ(records.size(), 2u) << run.err;
  for (const Json::Value& record : records) {
    EXPECT_EQ(record["type"].asInt(), 5167);
    // Two hex digits a byte: 95 bytes make 190 characters, and the stamp's last byte is at offset
    // 94.
    EXPECT_EQ(record["hex"].asString().size(), 2 * 95u);
    EXPECT_EQ(record_bytes(record), expected_record(scenario, kDataId));
  }
}

// name, offset, declared type, value as that type reads the bytes
using FieldCase = std::tuple<std::string, unsigned, std::string, long>;

// The expected offsets follow from the field sizes: analog starts at 4 with two bytes each, so
// analog[12] is at 4 + 24 = 28, and its 15 entries end at 34, where switch_state begins.
TEST_F(BenchOnPty, FieldsAreShownByNameAndOffsetAsTheirTypeReadsThem) {
  ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", distinctive_scenario())}).empty());
  const BenchRun run = bench({"--rounds", "1", "--data-id", std::to_string(kDataId)});
  const auto records = run.events("record");
  ASSERT_EQ(records.size(), 1u) << run.err;
  const Json::Value& fields = records[0]["fields"];

  // The declared type decides the value: the bits 0xFF38 are -200 as int16 (analog[0]) but 65336
  // as uint16 (analog[2]). The other values sit at the edges of their types, such as -32768 and
  // 65535.
  const FieldCase cases[] = {
      {"device_id", 0, "uint32", kDataId},      {"analog[0]", 4, "int16", -200},
      {"analog[2]", 8, "uint16", 0xFF38},       {"analog[7]", 18, "int16", -1},
      {"analog[9]", 22, "int16", -32768},       {"analog[12]", 28, "uint16", 65535},
      {"switch_state[3]", 37, "uint8", 0x80},   {"sys_param[0]", 53, "uint16", 300},
      {"sys_param[1]", 55, "uint16", 0x8001},   {"ext82[12]", 77, "uint8", 0xFE},
      {"alarm_bits[9]", 87, "uint8", 0x20},
  };
  for (const auto& [name, offset, type, value] : cases) {
    // Without this flag a name missing from the output would pass, as the checks in the loop would
    // not run.
    bool found = false;
    for (const Json::Value& field : fields) {
      if (field["name"].asString() != name) continue;
      found = true;
      EXPECT_EQ(field["offset"].asUInt(), offset) << name;
      EXPECT_EQ(field["type"].asString(), type) << name;
      EXPECT_EQ(field["value"].asInt64(), value) << name;
    }
    EXPECT_TRUE(found) << name;
  }
  // The sum is 65 fields; the last 1 is the stamp, shown as one field although it takes bytes 88
  // to 94.
  EXPECT_EQ(fields.size(), 1u + 15 + 19 + 6 + 13 + 10 + 1);
}

TEST_F(BenchOnPty, TheStampIsTheCompletionTimeInTheHostLayout) {
  ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", distinctive_scenario())}).empty());
  const std::time_t before = std::time(nullptr);
  const BenchRun run = bench({"--rounds", "1"});
  const std::time_t after = std::time(nullptr);
  const auto records = run.events("record");
  ASSERT_EQ(records.size(), 1u) << run.err;

  const std::string hex = records[0]["hex"].asString();
  const auto byte = [&](std::size_t offset) { return std::stoi(hex.substr(2 * offset, 2), nullptr, 16); };
  std::tm stamp{};
  // The year takes two bytes, high byte first: 0x07 and 0xE8 give 2024, and tm_year counts from
  // 1900, so 124. Months count from 0 in tm_mon but from 1 in the record.
  stamp.tm_year = (byte(88) << 8 | byte(89)) - 1900;
  stamp.tm_mon = byte(90) - 1;
  stamp.tm_mday = byte(91);
  stamp.tm_hour = byte(92);
  stamp.tm_min = byte(93);
  stamp.tm_sec = byte(94);
  // -1 lets mktime find out whether daylight saving time holds; a fixed 0 could move the result by
  // an hour in summer.
  stamp.tm_isdst = -1;
  const std::time_t at = std::mktime(&stamp);
  // The clock readings and the stamp are whole seconds, so a second of slack on either side
  // absorbs the rounding.
  EXPECT_GE(at, before - 1);
  EXPECT_LE(at, after + 1);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &stamp);
  EXPECT_EQ(records[0]["stamp"].asString(), text);
}

TEST_F(BenchOnPty, AlarmBitsOfTheScenarioComeOutAsReportsWithValueTrue) {
  // alarm_bits {0xFF, 0x80, 0x30, 0x01, 0x01, 0x04, 0, 0, 0, 0x20}: byte 0, bits 4-5 of byte 2
  // and bit 0 of byte 4 are read by no rule; the others are byte 1 bit 7, byte 3 bit 0,
  // byte 5 bit 2 and byte 9 bit 5.
  ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", distinctive_scenario())}).empty());
  const BenchRun run = bench({"--rounds", "1"});
  ASSERT_EQ(run.events("record").size(), 1u) << run.err;
  // The count is far above the four alarms expected below, so it does not count just the bits that
  // are set; 66 is also the highest sequence number among them.
  EXPECT_EQ(run.events("record")[0]["alarms_reported"].asUInt(), 66u);

  // key, level, alarm id, text, sequence number
  using Alarm = std::tuple<std::string, int, std::string, std::string, unsigned>;
  const std::set<Alarm> expected = {
      {"KAR_6", 2, "12017", "盘管冻结1报警", 7},
      {"KAR_data_3_0", 4, "12004", "空调机的回风湿度高于设定阈值", 14},
      {"data_5_2", 4, "12017", "加湿器运行超时报警", 31},
      {"KAR_60", 2, "12017", "盘管冻结2锁定报警", 66},
  };
  // A set makes the comparison independent of the order of the reports; one printed twice counts
  // once.
  std::set<Alarm> reported;
  for (const Json::Value& alarm : run.events("alarm")) {
    EXPECT_TRUE(alarm["value"].asBool());
    EXPECT_EQ(alarm["round"].asInt(), 1);
    reported.insert({alarm["key"].asString(), alarm["level"].asInt(), alarm["alarm_id"].asString(),
                     alarm["text"].asString(), alarm["seq"].asUInt()});
  }
  EXPECT_EQ(reported, expected);
}

}  // namespace

namespace {

TEST_F(BenchOnPty, MinusVDumpsEveryFrameSentAndReceived) {
  ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", distinctive_scenario())}).empty());
  const BenchRun run = bench({"--rounds", "1", "-v"});
  ASSERT_EQ(run.exit_status, 0) << run.err;

  std::vector<std::string> sent;
  std::vector<double> times;
  std::size_t received = 0;
  std::istringstream err(run.err);
  // Each frame's line begins with its time in seconds since the start: "   0.012 -> ...".
  const std::regex framed(R"(^ *(\d+\.\d{3}) (->|<-) (.*)$)");
  for (std::string line; std::getline(err, line);) {
    std::smatch parts;
    // stderr may hold other lines too; those without a time and an arrow are passed over.
    if (!std::regex_match(line, parts, framed)) continue;
    times.push_back(std::stod(parts[1]));
    if (parts[2] == "->") sent.push_back(parts[3]);
    if (parts[2] == "<-") ++received;
  }
  // One round sends five requests, and each has its answer in the count below.
  ASSERT_EQ(sent.size(), 5u) << run.err;
  // VER 0x21, ADR 0x01, CID1 0x60, CID2 0x42, LENGTH 0000, CHKSUM by hand: the digits sum
  // to 0x250, inverted plus one is 0xFDB0.
  EXPECT_EQ(sent[0], "~210160420000FDB0");
  EXPECT_EQ(received, 5u);
  // Equal times pass, since two frames may fall within the same millisecond.
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << run.err;
}

TEST_F(BenchOnPty, PollingGoesOnUntilStoppedAndThenEndsCleanly) {
  ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", distinctive_scenario())}).empty());
  // Without --rounds the run has no end of its own, so it is held as a Background and read line by
  // line while it polls.
  Background bench_run(KAR_BENCH_PATH, {"--json", "--port", pty_, "--plugin", KAR_SO_PATH,
                                        "--no-history", "--interval", "100"});
  std::size_t records = 0;
  // The bound on lines ends the loop when output keeps coming but holds no records; the exit
  // status is then still checked.
  for (int lines = 0; lines < 1000 && records < 3; ++lines) {
    const std::string line = bench_run.read_line(kRunTimeoutS);
    ASSERT_FALSE(line.empty()) << "kar-bench stopped printing";
    records += line.find("\"event\":\"record\"") != std::string::npos ? 1 : 0;
  }
  // stop sends SIGTERM and returns -1 for a process that the signal killed, so 0 shows that the
  // bench caught it and exited by itself.
  EXPECT_EQ(bench_run.stop(), 0);
}

}  // namespace
