// Output paths never destroy a file: each tool replaces only a file of the output's own kind
// (a scenario for --record, its own plot for plot -o, kar-sim's own log and state), refuses
// anything else untouched unless --overwrite (a history always), refuses one path for two
// outputs or for an input and an output, and kar-sim's --link takes only a free name or a
// symbolic link that no running program's line is at.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tests/e2e/bench_fixture.h"

namespace {

std::string contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// args with "{dir}" as the test's folder.
std::vector<std::string> in_dir(std::vector<std::string> args, const std::string& dir) {
  for (std::string& arg : args) {
    const std::size_t at = arg.find("{dir}");
    if (at != std::string::npos) arg.replace(at, 5, dir);
  }
  return args;
}

// A refusal is at once; a simulator that goes ahead instead serves until stopped.
constexpr int kRefusalTimeoutS = 10;

class OutputPaths : public BenchOnPty {
 protected:
  // Files to aim outputs at: a history of one round, notes, a scenario and a PNG of earlier
  // runs. Returns false when the history could not be made.
  bool make_files() {
    if (start_unit({"--log", path("requests.log")}).empty()) return false;
    if (bench({"--history", path("history.bin"), "--rounds", "1"}).exit_status != 0) return false;
    if (bench({"--record", path("old.json"), "--rounds", "1"}).exit_status != 0) return false;
    std::ofstream(path("notes.txt")) << "filter changed on the 3rd\n";
    std::ofstream(path("settings.json")) << R"({"appSetting": {"b_mode": "3"}})";
    std::ofstream(path("hand.json")) << R"({"analog": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})";
    std::ofstream(path("old.png"), std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8);
    std::ofstream(path("requests.log"), std::ios::trunc);  // what was asked so far
    return true;
  }
};

struct OutputCase {
  const char* what;
  std::vector<std::string> args;  // "{dir}" is the test's folder
  int exit_status;
  const char* message;  // a part of stderr; empty when the run goes ahead
  const char* kept;     // a file that must be as it was, in the test's folder; null for none
};

TEST_F(OutputPaths, KarBenchReplacesOnlyItsOwnKindOfFileAndNeverOneFileForTwoOutputs) {
  ASSERT_TRUE(make_files());
  const OutputCase cases[] = {
      {"a history as --record", {"--record", "{dir}/history.bin"}, 6,
       "scenario {dir}/history.bin is a kar-bench history, not a kar-sim scenario; it is left "
       "untouched (a history is never replaced: remove it or name another file)",
       "history.bin"},
      {"a history as --record with --overwrite",
       {"--record", "{dir}/history.bin", "--overwrite"}, 6, "a history is never replaced",
       "history.bin"},
      {"notes as --record", {"--record", "{dir}/notes.txt"}, 6,
       "scenario {dir}/notes.txt is a text file, not a kar-sim scenario; it is left untouched "
       "(--overwrite replaces it)",
       "notes.txt"},
      {"the settings it reads as --record",
       {"--settings", "{dir}/settings.json", "--record", "{dir}/settings.json", "--overwrite"}, 2,
       "would be both the scenario and the settings file it reads", "settings.json"},
      {"settings as --record", {"--record", "{dir}/settings.json"}, 6, "left untouched",
       "settings.json"},
      {"the run's own history as --record",
       {"--history", "{dir}/history.bin", "--record", "{dir}/history.bin"}, 2,
       "would be both the history and the scenario", "history.bin"},
      {"the same file by another path",
       {"--history", "{dir}/history.bin", "--record", "{dir}/./history.bin", "--overwrite"}, 2,
       "would be both the history and the scenario", "history.bin"},
      {"a bus whose named files meet",
       {"--address", "1,2", "--history", "{dir}/h.bin", "--record", "{dir}/h.bin"}, 2,
       "would be both the history of address 1 and the scenario of address 1", nullptr},
      {"an earlier scenario as --record", {"--record", "{dir}/old.json"}, 0, "", nullptr},
      {"a scenario written by hand", {"--record", "{dir}/hand.json"}, 0, "", nullptr},
      {"notes with --overwrite", {"--record", "{dir}/notes.txt", "--overwrite"}, 0, "", nullptr},
  };
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string kept_before = c.kept != nullptr ? contents(path(c.kept)) : "";
    std::vector<std::string> args = in_dir(c.args, dir_);
    args.insert(args.end(), {"--rounds", "1"});
    const BenchRun run = bench(args);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    EXPECT_NE(run.err.find(in_dir({c.message}, dir_)[0]), std::string::npos) << run.err;
    if (c.kept != nullptr) {
      EXPECT_EQ(contents(path(c.kept)), kept_before);
    }
    if (c.exit_status != 0) {
      EXPECT_EQ(contents(path("requests.log")), "") << "a request went out";
    } else {
      const Json::Value scenario = read_json(in_dir({c.args[1]}, dir_)[0]);
      EXPECT_TRUE(scenario["steps"].isArray()) << "not replaced by the scenario: " << scenario;
    }
    std::ofstream(path("requests.log"), std::ios::trunc);
  }
}

TEST_F(OutputPaths, PlotReplacesOnlyAnImage) {
  ASSERT_TRUE(make_files());
  const std::string history = path("history.bin");
  ASSERT_EQ(link(history.c_str(), path("history.svg").c_str()), 0);
  const OutputCase cases[] = {
      {"notes as -o", {"-o", "{dir}/notes.txt"}, 2, "plot writes .png or .svg", "notes.txt"},
      {"a history named as an image", {"-o", "{dir}/history.svg"}, 2,
       "is the history it reads", "history.bin"},
      {"another history as -o", {"-o", "{dir}/other.png", "--overwrite"}, 6,
       "image {dir}/other.png is a kar-bench history, not a plot of kar-bench; it is left "
       "untouched (a history is never replaced",
       "other.png"},
      {"an image without the mark", {"-o", "{dir}/old.png"}, 6,
       "image {dir}/old.png is a PNG image without kar-bench's mark, not a plot of kar-bench; it "
       "is left untouched (if an earlier kar-bench drew it, remove it; --overwrite replaces it)",
       "old.png"},
  };
  std::ofstream(path("other.png"), std::ios::binary) << contents(history);
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string kept_before = contents(path(c.kept));
    std::vector<std::string> args{"plot", history};
    for (const std::string& arg : in_dir(c.args, dir_)) args.push_back(arg);
    const Finished run = run_program(KAR_BENCH_PATH, args, kRunTimeoutS);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    EXPECT_NE(run.err.find(in_dir({c.message}, dir_)[0]), std::string::npos) << run.err;
    EXPECT_EQ(contents(path(c.kept)), kept_before);
  }
  if (run_program("/usr/bin/python3", {"-c", "import matplotlib"}, kRunTimeoutS).exit_status != 0)
    GTEST_SKIP() << "no matplotlib for /usr/bin/python3: the image is not drawn";
  // Its own plot it replaces, by the mark it carries; another image only with --overwrite.
  const std::vector<std::string> draws[] = {{"-o", path("new.svg")},
                                            {"-o", path("new.svg")},
                                            {"-o", path("old.png"), "--overwrite"}};
  for (const std::vector<std::string>& draw : draws) {
    std::vector<std::string> args{"plot", history};
    args.insert(args.end(), draw.begin(), draw.end());
    const Finished drawn = run_program(KAR_BENCH_PATH, args, kRunTimeoutS);
    EXPECT_EQ(drawn.exit_status, 0) << drawn.err;
  }
  const std::string svg = contents(path("new.svg"));
  const Finished again =
      run_program(KAR_BENCH_PATH, {"plot", history, "-o", path("old.png")}, kRunTimeoutS);
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_GT(contents(path("old.png")).size(), 1000u) << "the older image was not replaced";
  EXPECT_NE(svg.find("kar-bench plot"), std::string::npos) << "the SVG carries no mark";
}

TEST_F(OutputPaths, KarSimReplacesOnlyItsOwnLogAndStateAndLinksOnlyAFreeNameOrALink) {
  ASSERT_TRUE(make_files());
  mkdir(path("folder").c_str(), 0755);
  ASSERT_EQ(symlink(pty_.c_str(), path("live").c_str()), 0);  // the line of a running kar-sim
  const OutputCase refused[] = {
      {"a history as --log", {"--log", "{dir}/history.bin"}, 6,
       "{dir}/history.bin is a kar-bench history, not a kar-sim request log; it is left "
       "untouched (a history is never replaced",
       "history.bin"},
      {"a history as --log with --overwrite", {"--log", "{dir}/history.bin", "--overwrite"}, 6,
       "a history is never replaced", "history.bin"},
      {"notes as --state-out", {"--state-out", "{dir}/notes.txt"}, 6,
       "is a text file, not a kar-sim state file; it is left untouched (--overwrite replaces it)",
       "notes.txt"},
      {"a scenario as --state-out", {"--state-out", "{dir}/old.json"}, 6,
       "is a JSON document, not a kar-sim state file", "old.json"},
      {"the scenario it serves as --log",
       {"--scenario", "{dir}/hand.json", "--log", "{dir}/hand.json", "--overwrite"}, 2,
       "{dir}/hand.json is given as --log and is the scenario it serves", "hand.json"},
      {"one file for the log and the state",
       {"--log", "{dir}/out.json", "--state-out", "{dir}/out.json"}, 2,
       "{dir}/out.json is given as --log and as --state-out", nullptr},
      {"notes as --link", {"--link", "{dir}/notes.txt"}, 5,
       "--link {dir}/notes.txt is there and is not a symbolic link; it is left untouched",
       "notes.txt"},
      {"a folder as --link", {"--link", "{dir}/folder"}, 5, "is not a symbolic link", nullptr},
      {"the link of a kar-sim that runs", {"--link", "{dir}/live"}, 5,
       "--link {dir}/live points at /dev/pts/", nullptr},
  };
  for (const OutputCase& c : refused) {
    SCOPED_TRACE(c.what);
    const std::string kept_before = c.kept != nullptr ? contents(path(c.kept)) : "";
    const Finished run = run_program(KAR_SIM_PATH, in_dir(c.args, dir_), kRefusalTimeoutS);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    EXPECT_NE(run.err.find(in_dir({c.message}, dir_)[0]), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "it went ahead";
    if (c.kept != nullptr) {
      EXPECT_EQ(contents(path(c.kept)), kept_before);
    }
  }
  struct stat st {};
  EXPECT_TRUE(lstat(path("notes.txt").c_str(), &st) == 0 && S_ISREG(st.st_mode));

  // Its own files of an earlier run, and a link left by another, are taken; at the end only
  // the link it made goes.
  ASSERT_FALSE(start_unit({"--log", path("run.log"), "--state-out", path("state.json")}).empty());
  unit_.reset();
  ASSERT_EQ(symlink(path("notes.txt").c_str(), path("line").c_str()), 0);
  const std::string pty = start_unit({"--log", path("run.log"), "--state-out",
                                      path("state.json"), "--link", path("line")});
  ASSERT_FALSE(pty.empty());
  char target[256] = {};
  ASSERT_GT(readlink(path("line").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), pty);
  EXPECT_EQ(read_json(path("state.json"))["analog"].size(), 15u);
  unit_.reset();
  EXPECT_NE(lstat(path("line").c_str(), &st), 0) << "the link it made is left behind";
  EXPECT_EQ(contents(path("notes.txt")), "filter changed on the 3rd\n");
}

}  // namespace
