// Control requests from the command line, and the check of a setpoint before it goes out.
#include "tools/kar_bench/cli/control_command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include <json/reader.h>

#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/cli/options.h"
#include "tools/kar_bench/commands/command_table.h"

namespace bench {
namespace {

struct Taken {
  std::vector<std::string> words;
  std::vector<std::string> options;  // on top of the defaults
  int code;
  int value;          // the setpoint V the request carries; for 310 its "SetValue"
  const char* sends;  // a part of what the request says it sends; "" for none
};

const Taken kTaken[] = {
    {{"on"}, {}, 100, 0, ""},
    {{"off"}, {}, 102, 0, ""},
    {{"temp", "24"}, {}, 106, 24, "temperature setpoint 24.0 °C (tenths 240, 0x00F0)"},
    {{"temp", "5"}, {}, 106, 5, "5.0 °C"},    // the plausible range includes its ends
    {{"temp", "40"}, {}, 106, 40, "40.0 °C"},
    {{"temp", "0x18"}, {}, 106, 24, "24.0 °C"},
    {{"humidity", "95"}, {}, 110, 95, "humidity setpoint 95.0 % (tenths 950, 0x03B6)"},
    {{"temp", "-5"}, {"--force"}, 106, -5, "-5.0 °C (tenths -50, 0xFFCE)"},
    {{"temp", "3276"}, {"--force"}, 106, 3276, "3276.0 °C (tenths 32760, 0x7FF8)"},
    {{"temp", "-3276"}, {"--force"}, 106, -3276, "(tenths -32760, 0x8008)"},
    {{"temp", "2"}, {"--setpoint-range", "0:10"}, 106, 2, "2.0 °C"},
    {{"signal", "150800310010", "24"}, {}, 310, 24, "temperature setpoint 24.0 °C"},
    {{"signal", "6016A2101001", "24"}, {}, 310, 24, "temperature setpoint"},
    {{"signal", "150800340010", "45"}, {}, 310, 45, "humidity setpoint 45.0 %"},
    {{"signal", "150800340010", "045"}, {}, 310, 45, ""},  // the plug-in gets "45", not "045"
    {{"signal", "999999999999", "abc"}, {"--force"}, 310, 0, ""},  // the plug-in refuses it
    {{"signal", "140800280010"}, {}, 320, 0, ""},
};

Options options_with(const std::vector<std::string>& extra) {
  std::vector<const char*> argv = {"kar-bench", "--port", "p"};
  for (const std::string& arg : extra) argv.push_back(arg.c_str());
  argv.push_back("on");  // the options of a control request
  return parse_options(static_cast<int>(argv.size()), argv.data());
}

TEST(ParseControl, ATakenRequestCarriesTheValueAsTheControlCodeReadsIt) {
  for (const Taken& c : kTaken) {
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    const ControlCommand request = parse_control(c.words, options_with(c.options), 1);
    EXPECT_EQ(request.code, c.code);
    EXPECT_NE(request.sends.find(c.sends), std::string::npos) << request.sends;
    if (c.code == 106 || c.code == 110) {
      ASSERT_EQ(request.input.size(), 2u);
      int16_t v = 0;
      std::memcpy(&v, request.input.data(), sizeof v);
      EXPECT_EQ(v, c.value);
    } else if (c.code == 310) {
      Json::Value document;
      std::string errors;
      const std::string text(request.input.begin(), request.input.end());
      std::istringstream in(text);
      ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &document, &errors)) << text;
      EXPECT_EQ(document["signal_id"].asString(), c.words[1]);
      if (c.value != 0) {
        EXPECT_EQ(document["SetValue"].asString(), std::to_string(c.value));
      }
    } else {
      EXPECT_EQ(request.code == 320, !request.input.empty());
    }
  }
}

struct Refused {
  std::vector<std::string> words;
  std::vector<std::string> options;
  const char* message;
  int b_mode = 1;  // the settings' reporting mode
};

const Refused kRefused[] = {
    {{"temp", "3277"}, {"--force"}, "32770 tenths, which do not fit 16 bits signed"},
    {{"temp", "-3277"}, {"--force", "--setpoint-range", "-3276:0"}, "do not fit 16 bits signed"},
    {{"temp", "7000"}, {}, "446.4 °C (tenths 4464, 0x1170)"},
    {{"humidity", "32767"}, {}, "-1.0 % (tenths -10, 0xFFF6)"},
    {{"temp", "99999999999999999999"}, {}, "far beyond what 16 bits signed hold"},
    {{"temp", "-"}, {}, "is not a whole number"},
    {{"temp", "24.5"}, {}, "'24.5' is not a whole number of °C"},
    {{"temp", "24."}, {}, "is not a whole number"},
    {{"temp", " 24"}, {}, "is not a whole number"},
    {{"signal", "150800310010", "abc"}, {}, "reads it as 0 and would send the unit 0.0 °C"},
    {{"signal", "150800310010", "25.7"}, {},
     "reads it as 25 and would send the unit 25.0 °C (tenths 250, 0x00FA)"},
    {{"signal", "150800340010", "-3"}, {}, "outside the plausible range 5 to 95 %"},
    {{"temp", "4"}, {}, "outside the plausible range 5 to 40 °C"},
    {{"temp", "41"}, {}, "outside the plausible range 5 to 40 °C"},
    {{"humidity", "4"}, {}, "outside the plausible range 5 to 95 %"},
    {{"temp", "30"}, {"--setpoint-range", "10:20"}, "outside the plausible range 10 to 20 °C"},
    {{"temp"}, {}, "temp takes one value"},
    {{"on", "now"}, {}, "on takes no value"},
    {{"signal"}, {}, "signal takes an identifier"},
    {{"dance"}, {}, "unknown command 'dance'"},
    // identifiers the plug-in would refuse in the settings' mode
    {{"signal", "999999999999", "24"}, {},
     "unknown signal identifier 999999999999; nothing was sent"},
    {{"signal", "150800310010"}, {}, "is a setpoint (code 310): give it a value"},
    {{"signal", "140800280010", "1"}, {}, "switches the unit (code 320, mode 1 and 2)"},
    {{"signal", "601500201001"}, {}, "accepted in reporting mode 1 only; b_mode is 2", 2},
    {{"signal", "140800280010"}, {}, "accepted in reporting mode 1 and 2 only; b_mode is 3", 3},
};

TEST(ParseControl, AValueThatWouldNotMeanWhatWasTypedIsRefusedWithWhatWouldHaveBeenSent) {
  for (const Refused& c : kRefused) {
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    try {
      parse_control(c.words, options_with(c.options), c.b_mode);
      ADD_FAILURE() << "taken";
    } catch (const BenchError& error) {
      EXPECT_EQ(error.status(), ExitStatus::kUsage);
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

struct Why {
  const char* signal_id;
  int code;
  int b_mode;
  const char* why;
};

const Why kWhy[] = {
    {"999999999999", 310, 1, "unknown signal identifier 999999999999"},
    {"6016a2101001", 310, 1, "unknown signal identifier"},  // byte for byte
    {"601500201001", 320, 2, "accepted in reporting mode 1 only; b_mode is 2"},
    {"140800280010", 320, 3, "accepted in reporting mode 1 and 2 only; b_mode is 3"},
    {"150800310010", 320, 1, "is a setpoint (code 310): give it a value"},
    {"140800300010", 310, 1, "switches the unit (code 320, mode 1 and 2)"},
};

TEST(SignalRefusal, SaysWhetherTheIdentifierIsUnknownOrOfAnotherCodeOrMode) {
  for (const Why& c : kWhy)
    EXPECT_NE(signal_refusal(c.signal_id, c.code, c.b_mode).find(c.why), std::string::npos)
        << c.signal_id << ": " << signal_refusal(c.signal_id, c.code, c.b_mode);
  EXPECT_EQ(signal_refusal("140800280010", 320, 2), "") << "taken in the mode it is known in";
  EXPECT_EQ(signal_refusal("150800340010", 310, 3), "");
}

struct Mode {
  const char* settings;
  int b_mode;
};

// As the host's InitSetting reads it: the leading whole number of the member's text by the rule
// of atoi (2.5 is "2.5", true is "true"), the device's default 1 when there is none.
const Mode kModes[] = {
    {R"({})", 1},
    {R"({"appSetting": {"b_mode": "2"}})", 2},
    {R"({"appSetting": {"b_mode": 3}})", 3},
    {R"({"appSetting": {"b_mode": "2x"}})", 2},
    {R"({"appSetting": {"b_mode": " 2x"}})", 2},
    {R"({"appSetting": {"b_mode": 2.5}})", 2},
    {R"({"appSetting": {"b_mode": true}})", 0},
    {R"({"appSetting": {"b_mode": -1}})", -1},
    {R"({"appSetting": {"b_mode": "x"}})", 0},
    {R"({"appSetting": {"b_mode": [2]}})", 1},
    {R"({"appSetting": {"b_mode": null}})", 1},
    {R"({"appSetting": "b_mode"})", 1},
    {R"({"appSetting": [1]})", 1},
    {R"([1])", 1},
};

// kar-bench judges an identifier by that mode, odd values of b_mode included.
TEST(ReportingMode, IsBModeAsTheHostReadsItAndJudgesTheIdentifiersByIt) {
  for (const Mode& c : kModes) {
    Json::Value settings;
    std::string errors;
    std::istringstream in(c.settings);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &settings, &errors));
    const int mode = reporting_mode(settings);
    EXPECT_EQ(mode, c.b_mode) << c.settings;
    // 601500201001 switches the unit in mode 1 only.
    const std::string why = signal_refusal("601500201001", 320, mode);
    if (c.b_mode != 1) {
      EXPECT_NE(why.find("b_mode is " + std::to_string(c.b_mode)), std::string::npos) << why;
    } else {
      EXPECT_EQ(why, "") << c.settings;
    }
  }
}

}  // namespace
}  // namespace bench
