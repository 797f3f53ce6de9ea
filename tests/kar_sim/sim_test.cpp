// The unit simulator without its line: request frames in, reply frames out, as the unit, its
// faults, its request log and its state file make them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>

#include "tools/kar_sim/scenario.h"
#include "tools/kar_sim/sim_options.h"
#include "tools/kar_sim/sim_server.h"
#include "tools/kar_sim/unit.h"
#include "yd1363_line/yd1363_frame.h"

namespace {

using Bytes = std::vector<unsigned char>;
using sim::Fault;
using yd1363::Frame;

std::string request(unsigned char cid2, const Bytes& info = {}, unsigned char adr = 1,
                    unsigned char ver = 0x21) {
  return yd1363::encode({ver, adr, 0x60, cid2, info});
}

// wire with its last CHKSUM character changed to another hex digit.
std::string with_bad_checksum(std::string wire) {
  char& last = wire[wire.size() - 2];
  last = last == '0' ? '1' : '0';
  return wire;
}

// The frames in text, all of which must be good.
std::vector<Frame> frames(const std::string& text) {
  yd1363::Scanner scanner;
  std::vector<yd1363::Scanned> found;
  scanner.feed(reinterpret_cast<const unsigned char*>(text.data()), text.size(), found);
  std::vector<Frame> out;
  for (const auto& s : found) {
    EXPECT_EQ(s.status, yd1363::Status::kGood) << s.wire;
    out.push_back(s.frame);
  }
  return out;
}

Json::Value parse(const std::string& text) {
  Json::Value value;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << text;
  return value;
}

class SimTest : public ::testing::Test {
 protected:
  // Serves at address 1 with the scenario document (on top of the default) and the faults.
  sim::Server& serve(const std::string& scenario = "{}", const sim::FaultPlan& faults = {}) {
    sim::Scenario parsed;
    std::string error;
    EXPECT_TRUE(sim::parse_scenario(parse(scenario), parsed, error)) << error;
    server_ = std::make_unique<sim::Server>(sim::Unit(1, parsed), faults, log_, state_path_);
    return *server_;
  }
  std::string ask(const std::string& line) {
    return server_->take(reinterpret_cast<const unsigned char*>(line.data()), line.size());
  }
  // The one reply to line.
  Frame reply_to(const std::string& line) {
    const auto got = frames(ask(line));
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? Frame{} : got[0];
  }
  std::vector<Json::Value> log_lines() {
    std::fflush(log_);
    std::ifstream in(log_path_);
    std::vector<Json::Value> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(parse(line));
    return lines;
  }
  Json::Value state_file() {
    std::ifstream in(state_path_);
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str());
  }

  void SetUp() override {
    char dir[] = "/tmp/kar-sim-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    log_path_ = dir_ + "/requests.log";
    state_path_ = dir_ + "/state.json";
    log_ = std::fopen(log_path_.c_str(), "w");
    ASSERT_NE(log_, nullptr);
  }
  void TearDown() override {
    server_.reset();
    std::fclose(log_);
    std::remove(log_path_.c_str());
    std::remove(state_path_.c_str());
    rmdir(dir_.c_str());
  }

  std::string dir_, log_path_, state_path_;
  std::FILE* log_ = nullptr;
  std::unique_ptr<sim::Server> server_;
};

TEST_F(SimTest, AnswersEachPollWithItsGroupAsTheUnitSendsIt) {
  serve(R"({"analog":[-200,4660,0,0,0,0,0,0,0,0,0,0,0,0,65535],
            "sys_param":[300,1,2,3,4,5], "alarm_bits":[1,2,3,4,5,6,7,8,9,10]})");
  const Frame analog = reply_to(request(0x42));
  ASSERT_EQ(analog.info.size(), 30u);
  EXPECT_EQ((Bytes{analog.info[0], analog.info[1], analog.info[2], analog.info[3]}),
            (Bytes{0xFF, 0x38, 0x12, 0x34}));
  EXPECT_EQ(analog.info[28], 0xFF);
  EXPECT_EQ(analog.cid2, sim::kRtnNormal);
  EXPECT_EQ(analog.adr, 1);
  EXPECT_EQ(reply_to(request(0x43)).info.size(), 19u);
  const Frame params = reply_to(request(0x47));
  ASSERT_EQ(params.info.size(), 12u);
  EXPECT_EQ(params.info[0], 0x01);
  EXPECT_EQ(params.info[1], 0x2C);
  EXPECT_EQ(reply_to(request(0x82)).info.size(), 13u);
  EXPECT_EQ(reply_to(request(0x85)).info, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
}

TEST_F(SimTest, SwitchesTheUnitAndChangesSetpointsAsTheRequestsSay) {
  serve();
  EXPECT_EQ(reply_to(request(0x45, {0x1F})).cid2, sim::kRtnNormal);
  EXPECT_EQ(server_->unit().state().groups[sim::kSwitchState][sim::kUnitOnByte], 0u);
  EXPECT_EQ(state_file()["switch_state"][0].asInt(), 0);
  reply_to(request(0x45, {0x10}));
  EXPECT_EQ(server_->unit().state().groups[sim::kSwitchState][sim::kUnitOnByte], 1u);
  reply_to(request(0x49, {0x80, 0xFF, 0xCE}));  // -5.0
  reply_to(request(0x49, {0x81, 0x02, 0x58}));  // 60.0
  EXPECT_EQ(state_file()["sys_param"][0].asInt(), 0xFFCE);
  EXPECT_EQ(state_file()["sys_param"][1].asInt(), 600);
  EXPECT_EQ(reply_to(request(0x43)).info[0], 1);
}

TEST_F(SimTest, TheStateFileReadsEachElementAsTheRecordDeclaresItAsRecordDoes) {
  // analog[7] is declared int16, analog[2] uint16: the same bits, two values.
  serve(R"({"analog":[0,0,65521,0,0,0,0,-15,0,0,0,0,0,0,0]})");
  ASSERT_TRUE(server_->write_state());
  const Json::Value analog = state_file()["analog"];
  EXPECT_EQ(analog[7].asInt(), -15);
  EXPECT_EQ(analog[2].asInt(), 65521);
  std::ifstream in(state_path_);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(sim::is_state_text(text.str())) << "kar-sim would refuse its own state file";
}

TEST_F(SimTest, RefusesWhatItCannotTakeWithTheRightReturnCode) {
  serve();
  const std::string bad_checksum = with_bad_checksum(request(0x42));
  std::string bad_lchksum = request(0x49, {0x80, 0, 0xFA});
  bad_lchksum[9] = '0';
  const struct {
    const char* what;
    std::string line;
    unsigned char rtn;
  } cases[] = {
      {"unknown command", request(0x4F), sim::kRtnBadCommand},
      {"bad CHKSUM", bad_checksum, sim::kRtnBadChecksum},
      {"bad LCHKSUM", bad_lchksum, sim::kRtnBadLengthChecksum},
      {"another VER", request(0x42, {}, 1, 0x20), sim::kRtnBadVer},
      {"switch with an unknown byte", request(0x45, {0x11}), sim::kRtnBadFormat},
      {"setpoint without its value", request(0x49, {0x80}), sim::kRtnBadFormat},
      {"unknown setpoint", request(0x49, {0x82, 0, 1}), sim::kRtnBadFormat},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_to(c.line).cid2, c.rtn) << c.what;
  EXPECT_EQ(server_->unit().state().groups, sim::default_scenario().start.groups);
}

TEST_F(SimTest, StaysSilentForOtherUnitsAndForFramesItCannotRead) {
  serve();
  EXPECT_EQ(ask(request(0x42, {}, 2)), "");
  EXPECT_EQ(ask("~2101604\r"), "");
  EXPECT_EQ(ask("noise\r\n"), "");
}

TEST_F(SimTest, DropsTheEchoOfItsOwnReply) {
  serve();
  const std::string reply = ask(request(0x42));
  EXPECT_EQ(ask(reply), "");
  EXPECT_EQ(frames(ask(reply)).size(), 1u);  // a second copy is a frame to answer (RTN 0x04)
}

TEST_F(SimTest, PutsEachFaultIntoTheReply) {
  sim::FaultPlan plan;
  plan.kind = Fault::kNoReply;
  serve("{}", plan);
  EXPECT_EQ(ask(request(0x42)), "");

  plan.kind = Fault::kShort;
  serve("{}", plan);
  EXPECT_EQ(reply_to(request(0x42)).info.size(), 29u);

  plan.kind = Fault::kCorrupt;
  serve("{}", plan);
  yd1363::Frame ignored;
  EXPECT_EQ(yd1363::decode(ask(request(0x42)), ignored), yd1363::Status::kBadChecksum);

  plan.kind = Fault::kLong;
  serve("{}", plan);
  EXPECT_EQ(reply_to(request(0x43)).info.size(), 20u);

  plan.kind = Fault::kLate;
  plan.late_ms = 250;
  serve("{}", plan);
  const std::string poll = request(0x42);
  const auto late = server_->answer(reinterpret_cast<const unsigned char*>(poll.data()),
                                    poll.size());
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].delay_ms, 250);
  EXPECT_EQ(frames(late[0].wire).at(0).info.size(), 30u);

  plan.kind = Fault::kRefuse;
  serve("{}", plan);
  const Frame refused = reply_to(request(0x49, {0x80, 0x01, 0x2C}));
  EXPECT_EQ(refused.cid2, sim::kRtnRefused);
  EXPECT_TRUE(refused.info.empty());
  EXPECT_EQ(server_->unit().state().groups[sim::kSysParam][sim::kTempSetpoint], 240u);
}

TEST_F(SimTest, LimitsFaultsToTheCommandGiven) {
  sim::FaultPlan plan;
  plan.kind = Fault::kNoReply;
  plan.cid2 = 0x47;
  serve("{}", plan);
  EXPECT_EQ(reply_to(request(0x42)).info.size(), 30u);
  EXPECT_EQ(ask(request(0x47)), "");
}

TEST_F(SimTest, PlaysSeveralUnitsOnOneLineEachWithItsDataStateAndFaults) {
  sim::Scenario first = sim::default_scenario();
  sim::Scenario second = first;
  second.start.groups[sim::kAnalog][0] = 0x0222;
  sim::FaultPlan plan;
  plan.kind = Fault::kNoReply;
  plan.address = 5;
  std::vector<sim::Unit> units{sim::Unit(1, first), sim::Unit(2, second), sim::Unit(5, first)};
  server_ = std::make_unique<sim::Server>(std::move(units), plan, log_, state_path_);
  EXPECT_EQ(reply_to(request(0x42, {}, 2)).info[1], 0x22);
  EXPECT_EQ(reply_to(request(0x42, {}, 1)).adr, 1);
  EXPECT_EQ(ask(request(0x42, {}, 5)), "");  // the faulty unit only
  EXPECT_EQ(ask(request(0x42, {}, 3)), "");  // no unit there
  reply_to(request(0x45, {0x1F}, 2));
  const Json::Value state = state_file();
  EXPECT_EQ(state["2"]["switch_state"][0].asInt(), 0);
  EXPECT_EQ(state["1"]["switch_state"][0].asInt(), 1);
  EXPECT_EQ(state["5"]["switch_state"][0].asInt(), 1);
}

// Which of 64 requests a one-in-n plan faults, and with what.
std::vector<Fault> drawn(unsigned one_in, std::uint32_t seed) {
  sim::FaultPlan plan;
  plan.one_in = one_in;
  plan.seed = seed;
  sim::FaultPicker picker(plan);
  std::vector<Fault> faults;
  for (int i = 0; i < 64; ++i) faults.push_back(picker.pick(1, 0x42));
  return faults;
}

TEST_F(SimTest, RandomFaultsReplayForASeed) {
  EXPECT_EQ(drawn(3, 5), drawn(3, 5));
  EXPECT_NE(drawn(3, 5), drawn(3, 6));
  const std::vector<Fault> every = drawn(1, 5);
  EXPECT_EQ(std::count(every.begin(), every.end(), Fault::kNone), 0);
  for (Fault kind : {Fault::kNoReply, Fault::kShort, Fault::kCorrupt, Fault::kRefuse})
    EXPECT_GT(std::count(every.begin(), every.end(), kind), 0) << sim::fault_name(kind);
}

TEST_F(SimTest, LogsEveryRequestWithItsAnswerAndFault) {
  sim::FaultPlan plan;
  plan.kind = Fault::kNoReply;
  plan.cid2 = 0x42;
  serve("{}", plan);
  ask(request(0x49, {0x80, 0x00, 0xFA}) + request(0x42));
  ask(with_bad_checksum(request(0x43)));
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], parse(R"({"adr":1,"cid2":73,"info":"8000FA","rtn":0,"fault":"none"})"));
  EXPECT_EQ(lines[1], parse(R"({"adr":1,"cid2":66,"info":"","rtn":null,"fault":"no-reply"})"));
  EXPECT_EQ(lines[2], parse(R"({"adr":1,"cid2":67,"info":"","rtn":2,"fault":"none",
                                "error":"bad CHKSUM"})"));
}

TEST_F(SimTest, PlaysTheScenarioStepsWhenTheyAreDue) {
  serve(R"({"steps":[{"after_s":5,"alarm_bits":[0,1,0,0,0,0,0,0,0,0]},
                     {"after_s":2,"ext82":[9,0,0,0,0,0,0,0,0,0,0,0,7]}]})");
  server_->advance(1.9);
  EXPECT_EQ(reply_to(request(0x82)).info[0], 0);
  server_->advance(2.0);
  EXPECT_EQ(reply_to(request(0x82)).info[12], 7);
  EXPECT_EQ(reply_to(request(0x85)).info[1], 0);
  EXPECT_EQ(state_file()["ext82"][0].asInt(), 9);
  server_->advance(6);
  EXPECT_EQ(reply_to(request(0x85)).info[1], 1);
  EXPECT_EQ(state_file()["alarm_bits"][1].asInt(), 1);
}

TEST(SimScenario, RefusesADocumentNotOfItsFormAndSaysWhere) {
  const struct {
    const char* document;
    const char* told;
  } cases[] = {
      {R"([1,2])", "JSON object"},
      {R"({"analog":[1,2,3]})", "\"analog\" must be an array of 15"},
      {R"({"ext82":[0,0,0,0,0,0,0,0,0,0,0,0,256]})", "\"ext82\" holds a value outside 0 to 255"},
      {R"({"sys_param":[0,0,0,0,0,-32769]})", "\"sys_param\" holds a value outside -32768"},
      {R"({"switch_state":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"1"]})", "\"switch_state\""},
      {R"({"steps":{}})", "\"steps\" must be an array"},
      {R"({"steps":[{"analog":[]}]})", "\"after_s\""},
      {R"({"steps":[{"after_s":1,"alarm_bits":[1]}]})", "step: \"alarm_bits\""},
  };
  for (const auto& c : cases) {
    sim::Scenario scenario;
    std::string error;
    EXPECT_FALSE(sim::parse_scenario(parse(c.document), scenario, error)) << c.document;
    EXPECT_NE(error.find(c.told), std::string::npos) << error;
  }
}

}  // namespace

namespace {

// The parser says what it found and prints nothing: main prints the text where it belongs.
TEST(SimOptions, TheParserHandsBackWhatItFoundWithTheTextToShow) {
  struct Case {
    std::vector<std::string> args;
    sim::Parsed parsed;
    std::string text;  // a part of it
  };
  const Case cases[] = {
      {{"--pace", "--baud", "0x2580"}, sim::Parsed::kRun, ""},
      {{"--help"}, sim::Parsed::kHelp, sim::usage_text()},
      {{"--version"}, sim::Parsed::kVersion, "kar-sim "},
      {{"--colour"}, sim::Parsed::kUsageError, "unknown option --colour (see kar-sim --help)"},
      {{"--baud", "12345"}, sim::Parsed::kUsageError, "--baud takes 1200"},
      {{"stray"}, sim::Parsed::kUsageError, "unexpected argument stray"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv = {const_cast<char*>("kar-sim")};
    for (const std::string& arg : c.args) argv.push_back(const_cast<char*>(arg.c_str()));
    sim::SimOptions options;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const sim::ParseOutcome outcome =
        sim::parse_options(static_cast<int>(argv.size()), argv.data(), options);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.args[0];
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.args[0];
    EXPECT_EQ(outcome.parsed, c.parsed) << c.args[0];
    if (c.text.empty())
      EXPECT_EQ(outcome.text, "") << c.args[0];
    else
      EXPECT_NE(outcome.text.find(c.text), std::string::npos) << outcome.text;
  }
}

}  // namespace
