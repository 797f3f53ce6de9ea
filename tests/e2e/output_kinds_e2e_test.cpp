// Every output of both tools over every kind of file that may stand at its name: a file is
// replaced only by an output of its own kind, or with --overwrite when it is no history and no
// input of the run; anything else is found byte for byte as it was, and nothing went out on
// the line. The rule is written here once more, on its own, as the oracle.
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "tests/e2e/bench_fixture.h"

namespace {

std::string contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const std::string& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

bool python_has(const char* modules) {
  return run_program("/usr/bin/python3", {"-c", std::string("import ") + modules}, kRunTimeoutS)
             .exit_status == 0;
}

// The kinds of file that may stand at an output's name.
const char* const kFixtures[] = {"history",  "other unit's history", "scenario", "request log",
                                 "state",    "plot",                 "report",   "photo",
                                 "drawing",  "page",                 "notes"};

bool is_a_history(const std::string& fixture) {
  return fixture == "history" || fixture == "other unit's history";
}

// One output: the fixture that is its own kind, how its own kind is told, and how it is run.
struct Output {
  const char* what;
  std::vector<std::string> own;  // the fixtures it replaces (a history: appends to)
  bool replaces;     // whether --overwrite lets it replace another kind (a history: never)
  const char* name;  // the file name it is aimed at
  bool draws;        // needs matplotlib and jinja2
  std::function<bool(const std::string& bytes)> is_own;
  std::function<int(const std::string& out, bool overwrite)> run;  // its exit status
};

std::vector<std::string> with(std::vector<std::string> args, bool overwrite) {
  if (overwrite) args.push_back("--overwrite");
  return args;
}

bool holds(const std::string& bytes, const char* text) {
  return bytes.find(text) != std::string::npos;
}

class OutputKinds : public BenchOnPty {
 protected:
  // kar-sim with args; 0 when it started serving (then stopped), else its exit status.
  static int run_sim(std::vector<std::string> args) {
    Background sim(KAR_SIM_PATH, args);
    if (sim.read_line(kRunTimeoutS).rfind("pty ", 0) == 0) {
      sim.stop();
      return 0;
    }
    return sim.stop();
  }

  int live(std::vector<std::string> args) {
    std::vector<std::string> all{"--json", "--port", pty_, "--plugin", KAR_SO_PATH,
                                 "--interval", "0", "--rounds", "1"};
    all.insert(all.end(), args.begin(), args.end());
    return bench_alone(quick_timeout(all)).exit_status;
  }

  // The fixtures, made by the tools where they are theirs; false when one could not be made.
  bool make_fixtures() {
    if (start_unit({"--log", path("unit.log")}).empty()) return false;
    mkdir(path("kinds").c_str(), 0755);
    if (live({"--history", path("history.bin")}) != 0 ||
        live({"--history", path("other.bin"), "--data-id", "7"}) != 0 ||
        live({"--no-history", "--record", path("scenario.json")}) != 0 ||
        run_sim({"--state-out", path("state.json")}) != 0)
      return false;
    const std::string png = "\x89PNG\r\n\x1a\n";
    fixtures_ = {
        {"history", contents(path("history.bin"))},
        {"other unit's history", contents(path("other.bin"))},
        {"scenario", contents(path("scenario.json"))},
        {"request log", contents(path("unit.log"))},
        {"state", contents(path("state.json"))},
        {"plot", png + std::string("\0\0\0\x16", 4) + "tEXtSoftware" + std::string(1, '\0') +
                     "kar-bench plot"},
        {"report", "<!DOCTYPE html><html><head><meta name=\"generator\" "
                   "content=\"kar-bench report\"></head></html>"},
        {"photo", png + "a photo"},
        {"drawing", "<svg xmlns=\"http://www.w3.org/2000/svg\"><circle r=\"4\"/></svg>"},
        {"page", "<!doctype html><html><body>the site's own page</body></html>"},
        {"notes", "filter changed on the 3rd\n"},
    };
    for (const auto& fixture : fixtures_)
      if (fixture.second.empty()) return false;
    put(path("settings.json"), R"({"appSetting": {"b_mode": "3"}})");
    return true;
  }

  std::vector<Output> outputs() {
    const std::string history = path("history.bin");
    return {
        {"--history", {"history"}, false, "out.bin", false,
         [](const std::string& bytes) { return bytes.rfind("KARHIST", 0) == 0; },
         [this](const std::string& out, bool overwrite) {
           return live(with({"--history", out}, overwrite));
         }},
        // A kar-sim state holds the record's groups only, as a scenario written by hand does.
        {"--record", {"scenario", "state"}, true, "out.json", false,
         [](const std::string& bytes) { return holds(bytes, "\"steps\""); },
         [this](const std::string& out, bool overwrite) {
           return live(with({"--no-history", "--record", out}, overwrite));
         }},
        {"plot -o", {"plot"}, true, "out.png", true,
         [](const std::string& bytes) {
           return holds(bytes, "tEXtSoftware") && holds(bytes, "kar-bench plot");
         },
         [history](const std::string& out, bool overwrite) {
           return bench_alone(with({"plot", history, "-o", out}, overwrite)).exit_status;
         }},
        {"report -o", {"report"}, true, "out.html", true,
         [](const std::string& bytes) { return holds(bytes, "\"kar-bench report\""); },
         [history](const std::string& out, bool overwrite) {
           return bench_alone(with({"report", "-o", out, history}, overwrite)).exit_status;
         }},
        {"kar-sim --log", {"request log"}, true, "out.log", false,
         [](const std::string& bytes) { return bytes.empty() || holds(bytes, "\"adr\""); },
         [](const std::string& out, bool overwrite) {
           return run_sim(with({"--log", out}, overwrite));
         }},
        {"kar-sim --state-out", {"state"}, true, "out.json", false,
         [](const std::string& bytes) { return holds(bytes, "\"analog\""); },
         [](const std::string& out, bool overwrite) {
           return run_sim(with({"--state-out", out}, overwrite));
         }},
    };
  }

  std::map<std::string, std::string> fixtures_;
};

TEST_F(OutputKinds, EachOutputReplacesOnlyWhatTheRulesAllowAndLeavesEveryOtherFileAsItWas) {
  ASSERT_TRUE(make_fixtures());
  const bool draws = python_has("matplotlib, jinja2");
  for (const Output& output : outputs()) {
    for (const char* fixture : kFixtures) {
      for (const bool overwrite : {false, true}) {
        // The rule: its own kind always; another only with --overwrite, and a history never.
        const bool may = std::count(output.own.begin(), output.own.end(), fixture) != 0 ||
                         (overwrite && output.replaces && !is_a_history(fixture));
        if (may && output.draws && !draws) continue;  // nothing to draw with
        // --overwrite lets every other kind go the one way: notes stand for them all.
        if (overwrite && !is_a_history(fixture) && fixture != std::string("notes")) continue;
        SCOPED_TRACE(std::string(output.what) + " over a " + fixture +
                     (overwrite ? " with --overwrite" : ""));
        const std::string out = path(std::string("kinds/") + output.name);
        const std::string before = fixtures_.at(fixture);
        put(out, before);
        const std::string sent = contents(path("unit.log"));
        const int status = output.run(out, overwrite);
        const std::string after = contents(out);
        if (!may) {
          EXPECT_EQ(status, 6);
          EXPECT_EQ(after, before) << "replaced";
        } else if (is_a_history(fixture)) {
          EXPECT_EQ(status, 0);
          EXPECT_GT(after.size(), before.size()) << "not appended to";
          EXPECT_EQ(after.substr(0, before.size()), before) << "its records were not kept";
        } else {
          EXPECT_EQ(status, 0);
          EXPECT_TRUE(output.is_own(after)) << "not replaced: " << after.substr(0, 200);
        }
        if (!may) {
          EXPECT_EQ(contents(path("unit.log")), sent) << "a request went out";
        }
      }
    }
  }
}

TEST_F(OutputKinds, NoOutputIsAnInputOfItsRunNorInAFolderThatTakesNoFile) {
  ASSERT_TRUE(make_fixtures());
  const std::string history = path("history.bin");
  const std::string settings = path("settings.json");
  const std::string scenario = path("scenario.json");
  put(path("history.png"), contents(history));
  const struct {
    const char* what;
    std::function<int()> run;
    std::string input;
  } inputs[] = {
      {"the settings as --history", [&] { return live({"--settings", settings, "--history",
                                                       settings}); },
       settings},
      {"the settings as --record", [&] { return live({"--settings", settings, "--no-history",
                                                      "--record", settings, "--overwrite"}); },
       settings},
      {"the plotted history as plot -o",
       [&] {
         return bench_alone({"plot", path("history.png"), "-o", path("history.png"),
                             "--overwrite"}).exit_status;
       },
       path("history.png")},
      {"the reported history as report -o",
       [&] { return bench_alone({"report", "-o", history, history, "--overwrite"}).exit_status; },
       history},
      {"the served scenario as --log",
       [&] { return run_sim({"--scenario", scenario, "--log", scenario, "--overwrite"}); },
       scenario},
      {"the served scenario as --state-out",
       [&] { return run_sim({"--scenario", scenario, "--state-out", scenario, "--overwrite"}); },
       scenario},
  };
  const std::string sent = contents(path("unit.log"));
  for (const auto& c : inputs) {
    SCOPED_TRACE(c.what);
    const std::string before = contents(c.input);
    EXPECT_EQ(c.run(), 2);
    EXPECT_EQ(contents(c.input), before);
  }

  // Root writes any folder whatever its mode: only a read-only mount says no to root.
  const std::string ro = path("ro");
  mkdir(ro.c_str(), 0755);
  if (mount("tmpfs", ro.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
    GTEST_SKIP() << "no read-only mount here";
  for (const Output& output : outputs()) {
    SCOPED_TRACE(std::string(output.what) + " in a read-only folder");
    EXPECT_EQ(output.run(ro + "/" + output.name, false), 6);
  }
  umount2(ro.c_str(), MNT_DETACH);
  EXPECT_EQ(contents(path("unit.log")), sent) << "a request went out";
}

}  // namespace
