// A history file that cannot be mixed up: kar-bench appends only to its own history of this
// unit, refuses anything else without touching it, and never leaves half a record behind.
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/e2e/bench_fixture.h"

namespace {

std::string contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

long file_size(const std::string& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// A small tmpfs over a folder of the test, for a full or a read-only disk. Tests run as root in
// CI, and root writes any file whatever its mode: only a mount says no to root.
class SmallDisk {
 public:
  SmallDisk(const std::string& dir, const char* size) : dir_(dir) {
    mkdir(dir.c_str(), 0755);
    mounted_ = mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  bool make_read_only() {
    return mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

struct Stranger {
  const char* what;
  std::string bytes;
};

TEST_F(BenchOnPty, AFileThatIsNotThisUnitsHistoryIsRefusedUntouched) {
  const std::string log = path("requests.log");
  ASSERT_FALSE(start_unit({"--log", log}).empty());
  std::string random(300, '\0');
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>(i * 151 % 256);
  const Stranger strangers[] = {
      {"a scenario given by mistake", R"({"analog": [1, 2, 3], "steps": []})"},
      {"random bytes", random},
      {"a header cut short", std::string("KARHIST\0\1\0", 10)},
  };
  for (const Stranger& stranger : strangers) {
    SCOPED_TRACE(stranger.what);
    const std::string file = path("not-a-history");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << stranger.bytes;
    const BenchRun run = bench({"--history", file, "--rounds", "1"});
    EXPECT_EQ(run.exit_status, 6) << run.err;
    EXPECT_NE(run.err.find("history file " + file + ":"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("left untouched"), std::string::npos) << run.err;
    EXPECT_EQ(contents(file), stranger.bytes);
    EXPECT_TRUE(run.events("record").empty());
  }
  EXPECT_EQ(contents(log), "") << "a request went out";
}

TEST_F(BenchOnPty, EachUnitHasItsOwnHistory) {
  ASSERT_FALSE(start_unit({}).empty());
  // By default the history is in the current folder, named by the device id.
  const Finished first =
      run_program("/bin/sh",
                  {"-c", "cd \"$0\" && exec \"$@\"", dir_, KAR_BENCH_PATH, "--port", pty_,
                   "--plugin", KAR_SO_PATH, "--data-id", "7", "--rounds", "1"},
                  kRunTimeoutS);
  EXPECT_EQ(first.exit_status, 0) << first.err;
  const std::string history = path("kar-history-7-1.bin");
  EXPECT_EQ(file_size(history), 22 + static_cast<long>(pty_.size()) + 95);

  // Another device id or another address does not append to it, nor reload from it.
  const std::string before = contents(history);
  const struct {
    std::vector<std::string> args;
    const char* why;
  } others[] = {
      {{"--data-id", "8"}, "it is the history of device id 7 at address 1"},
      {{"--data-id", "7", "--address", "5"}, "not of device id 7 at address 5"},
  };
  for (const auto& other : others) {
    std::vector<std::string> args{"--history", history, "--rounds", "1"};
    args.insert(args.end(), other.args.begin(), other.args.end());
    const BenchRun run = bench(args);
    EXPECT_EQ(run.exit_status, 6) << run.err;
    EXPECT_NE(run.err.find(other.why), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("left untouched"), std::string::npos) << run.err;
    EXPECT_TRUE(run.events("record").empty());
    EXPECT_EQ(contents(history), before);
  }
  // A file is taken by its header, not its name: the same unit on another port goes on with
  // it, with a note.
  const std::string renamed = path("kar-history-1.bin");
  ASSERT_EQ(rename(history.c_str(), renamed.c_str()), 0);
  ASSERT_FALSE(start_unit({}).empty());
  const BenchRun same = bench({"--history", renamed, "--data-id", "7", "--rounds", "1"});
  EXPECT_EQ(same.exit_status, 0) << same.err;
  EXPECT_EQ(file_size(renamed), static_cast<long>(before.size()) + 95);
  EXPECT_EQ(same.events("record").size(), 2u) << "the cached record and the round's";
}

TEST_F(BenchOnPty, ABusAndThenOneOfItsUnitsKeepEachUnitsRecordsApart) {
  ASSERT_FALSE(start_unit({"--address", "1,2,5"}).empty());
  auto run_in_dir = [&](const std::vector<std::string>& args) {
    std::vector<std::string> command{"-c", "cd \"$0\" && exec \"$@\"", dir_, KAR_BENCH_PATH,
                                     "--port", pty_, "--plugin", KAR_SO_PATH, "--json"};
    command.insert(command.end(), args.begin(), args.end());
    return run_program("/bin/sh", command, kRunTimeoutS);
  };
  const Finished bus = run_in_dir({"--address", "1,2,5", "--rounds", "1"});
  ASSERT_EQ(bus.exit_status, 0) << bus.err;
  const Finished alone = run_in_dir({"--address", "5", "--rounds", "1"});
  ASSERT_EQ(alone.exit_status, 0) << alone.err;

  const long one_record = 22 + static_cast<long>(pty_.size()) + 95;
  // Data id 1 at address 1 and data id 1 at address 5 are two units, each with its own file.
  for (const char* name : {"kar-history-1-1.bin", "kar-history-2-2.bin", "kar-history-3-5.bin",
                           "kar-history-1-5.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(file_size(path(name)), one_record);
  }
  EXPECT_EQ(alone.out.find("\"source\":\"cache\""), std::string::npos)
      << "another unit's record was republished as unit 5's: " << alone.out;
}

TEST_F(BenchOnPty, ACachedRecordOfAnotherDeviceIdIsNotReloaded) {
  ASSERT_FALSE(start_unit({}).empty());
  const std::string history = path("history.bin");
  ASSERT_EQ(bench({"--history", history, "--rounds", "1"}).exit_status, 0);
  std::string bytes = contents(history);
  bytes[bytes.size() - 95] = 2;  // the record's device_id, low byte first: 2
  std::ofstream(history, std::ios::binary | std::ios::trunc) << bytes;

  const BenchRun run = bench({"--history", history, "--rounds", "1"});

  EXPECT_EQ(run.exit_status, 0) << run.err;
  for (const Json::Value& record : run.events("record"))
    EXPECT_EQ(record["source"].asString(), "poll");
  bool noted = false;
  for (const Json::Value& note : run.events("note"))
    noted = noted || note["text"].asString().find("of device_id 2, not 1; it is not reloaded") !=
                         std::string::npos;
  EXPECT_TRUE(noted) << run.err;
}

TEST_F(BenchOnPty, ARunKilledAtAnyMomentLeavesOnlyWholeRecords) {
  ASSERT_FALSE(start_unit({}).empty());
  const std::string history = path("history.bin");
  const long header = 22 + static_cast<long>(pty_.size());
  for (int kill = 1; kill <= 12; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    Background run(KAR_BENCH_PATH, quick_timeout({"--json", "--port", pty_, "--plugin",
                                                  KAR_SO_PATH, "--history", history,
                                                  "--interval", "0"}));
    // Killed at a moment that drifts through a round (about 300 ms at 9600 baud), a record or
    // two in.
    for (int records = 0; records < 1 + kill % 2;) {
      const std::string line = run.read_line(kRunTimeoutS);
      ASSERT_FALSE(line.empty()) << "kar-bench stopped printing";
      records += line.find("\"source\":\"poll\"") != std::string::npos ? 1 : 0;
    }
    poll(nullptr, 0, kill * 29 % 320);
    run.stop(SIGKILL);
    const long size = file_size(history);
    EXPECT_EQ((size - header) % 95, 0) << size << " bytes: a record cut in two";
  }
  const Finished decoded = run_program(KAR_BENCH_PATH, {"decode", history}, kRunTimeoutS);
  EXPECT_EQ(decoded.exit_status, 0) << decoded.err;
  EXPECT_EQ(decoded.err.find("not a whole record"), std::string::npos) << decoded.out;
}

TEST_F(BenchOnPty, OnAFullDiskTheRecordIsPublishedButNotStoredAndNoHalfRecordIsLeft) {
  SmallDisk disk(path("disk"), "4k");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root): no full disk to test on";
  ASSERT_FALSE(start_unit({}).empty());
  const std::string history = path("disk/history.bin");
  ASSERT_EQ(bench({"--history", history, "--rounds", "1"}).exit_status, 0);
  const long header = 22 + static_cast<long>(pty_.size());
  // Fill the page up to less than two records from its end.
  const std::string record = contents(history).substr(static_cast<std::size_t>(header));
  const long whole = (4096 - header) / 95;
  {
    std::ofstream out(history, std::ios::binary | std::ios::app);
    for (long i = 1; i < whole - 1; ++i) out << record;
  }
  ASSERT_EQ(file_size(history), header + (whole - 1) * 95);

  const BenchRun run = bench({"--history", history, "--rounds", "5"});

  EXPECT_EQ(run.exit_status, 6) << run.err;
  // in plain words, the system's beside them
  const std::string full = "the disk holding " + std::filesystem::canonical(path("disk")).string() +
                           " is full (No space left on device)";
  EXPECT_NE(run.err.find("history file " + history + ": the record could not be stored: " + full),
            std::string::npos) << run.err;
  const auto records = run.events("record");
  ASSERT_EQ(records.size(), 3u) << run.err;  // the reload, one stored, one not
  EXPECT_EQ(records[0]["stored"].asString(), "reloaded");
  EXPECT_EQ(records[1]["stored"].asString(), "stored");
  EXPECT_EQ(records[2]["stored"].asString(), "not stored");
  EXPECT_NE(records[2]["store_error"].asString().find(full), std::string::npos);
  EXPECT_EQ(run.events("summary").size(), 1u);
  EXPECT_EQ(run.events("summary")[0]["records_not_stored"].asInt(), 1);
  EXPECT_EQ(file_size(history), header + whole * 95);  // whole records only
}

TEST_F(BenchOnPty, AReadOnlyHistoryIsAClearErrorBeforeAnythingGoesOut) {
  SmallDisk disk(path("disk"), "64k");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root): no read-only disk to test on";
  const std::string log = path("requests.log");
  ASSERT_FALSE(start_unit({"--log", log}).empty());
  const std::string history = path("disk/history.bin");
  ASSERT_EQ(bench({"--history", history, "--rounds", "1"}).exit_status, 0);
  ASSERT_TRUE(disk.make_read_only());
  const std::string before = contents(history);
  std::remove(log.c_str());
  ASSERT_FALSE(start_unit({"--log", log}).empty());

  for (const std::string& file : {history, path("disk/new.bin")}) {
    const BenchRun run = bench({"--history", file, "--rounds", "1", "temp", "24"});
    EXPECT_EQ(run.exit_status, 6) << run.err;
    EXPECT_NE(run.err.find("Read-only file system"), std::string::npos) << run.err;
  }
  EXPECT_EQ(contents(history), before);
  EXPECT_EQ(contents(log), "") << "a request went out";
}

// A scenario whose disk is full ends the run as the bench's file error, with the round that was
// published counted as published.
TEST_F(BenchOnPty, AScenarioOnAFullDiskEndsTheRunWithWhatWasPublishedCounted) {
  SmallDisk disk(path("disk"), "4k");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root): no full disk to test on";
  std::ofstream(path("disk/fill"), std::ios::binary) << std::string(4096, 'x');
  ASSERT_FALSE(start_unit({}).empty());
  const std::string scenario = path("disk/unit.json");

  const BenchRun run = bench({"--record", scenario, "--rounds", "3"});

  EXPECT_EQ(run.exit_status, 6) << run.err;
  EXPECT_NE(run.err.find("scenario " + scenario + ": cannot write: the disk holding " +
                         std::filesystem::canonical(path("disk")).string() +
                         " is full (No space left on device)"),
            std::string::npos) << run.err;
  EXPECT_EQ(run.events("record").size(), 1u);
  ASSERT_EQ(run.events("summary").size(), 1u);
  EXPECT_EQ(run.events("summary")[0]["published"].asInt(), 1) << run.events("summary")[0];
  ASSERT_EQ(run.events("line_summary").size(), 1u);
  EXPECT_EQ(run.events("line_summary")[0]["silent"].size(), 0u) << run.events("line_summary")[0];
}

// A port that does not open begins no history: there is nothing to keep.
TEST_F(BenchOnPty, APortThatDoesNotOpenBeginsNoHistory) {
  for (const char* port : {"/dev/null", "/dev/no-such-tty"}) {
    const std::string history = path("history.bin");
    const Finished run = run_program(KAR_BENCH_PATH, {"--port", port, "--plugin", KAR_SO_PATH,
                                                      "--history", history, "--rounds", "1"},
                                     kRunTimeoutS);
    EXPECT_EQ(run.exit_status, 5) << port << ": " << run.err;
    EXPECT_FALSE(std::filesystem::exists(history)) << port << ": a history was begun";
  }
}

}  // namespace
