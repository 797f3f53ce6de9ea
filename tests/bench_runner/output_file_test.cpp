// Output files of both tools: replaced whole without touching any other file, taken only when
// of their own kind, and one file told apart from two by what it is, not how it is named.
#include "tools/common/replace_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

namespace {

class OutputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kar-output-file-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    for (const std::string& name : names()) unlink((dir_ + "/" + name).c_str());
    rmdir((dir_ + "/sub").c_str());
    rmdir(dir_.c_str());
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::set<std::string> names() const {
    std::set<std::string> found;
    if (DIR* d = opendir(dir_.c_str())) {
      while (const dirent* entry = readdir(d))
        if (entry->d_name[0] != '.') found.insert(entry->d_name);
      closedir(d);
    }
    return found;
  }
  std::string dir_;
};

TEST_F(OutputFile, AReplacementTouchesNoOtherFileAndLeavesNoTemporaryBehind) {
  // Names a replacement might have used for its temporary file, each someone's own.
  write("state.json.part", "mine");
  write("state.json.partial", "mine too");
  write("state.json", "old");
  ASSERT_EQ(tools::replace_file(path("state.json"), "new"), tools::Replaced::kDone);
  EXPECT_EQ(read("state.json"), "new");
  EXPECT_EQ(read("state.json.part"), "mine");
  EXPECT_EQ(read("state.json.partial"), "mine too");
  EXPECT_EQ(names(), (std::set<std::string>{"state.json", "state.json.part",
                                            "state.json.partial"}));
  struct stat st {};
  ASSERT_EQ(stat(path("state.json").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "a replaced file has the mode a new one has";

  // A rename that fails (onto a folder) leaves the folder and no temporary.
  mkdir(path("sub").c_str(), 0755);
  EXPECT_EQ(tools::replace_file(path("sub"), "x"), tools::Replaced::kRenameFailed);
  EXPECT_EQ(names().size(), 4u);
}

TEST_F(OutputFile, AnOutputPathIsTakenWhenFreeOfItsKindOrWithOverwrite) {
  const tools::OwnKind starts_with_ours = [](const std::string& bytes) {
    return bytes.rfind("ours", 0) == 0;
  };
  write("ours", "ours, an earlier run's");
  write("notes", "someone's notes");
  mkdir(path("sub").c_str(), 0755);
  const struct {
    const char* name;
    bool overwrite;
    const char* problem;
  } cases[] = {
      {"missing", false, ""},
      {"ours", false, ""},
      {"notes", false, "is not our kind; it is left untouched (--overwrite replaces it)"},
      {"notes", true, ""},
      {"sub", true, "is a folder, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tools::output_problem(path(c.name), "our kind", starts_with_ours, c.overwrite),
              c.problem);
  }
  EXPECT_EQ(read("notes"), "someone's notes");
}

TEST_F(OutputFile, OneFileByAnyNameIsOneFile) {
  write("a", "x");
  write("b", "x");
  ASSERT_EQ(link(path("a").c_str(), path("hard").c_str()), 0);
  mkdir(path("sub").c_str(), 0755);
  EXPECT_TRUE(tools::same_file(path("a"), path("a")));
  EXPECT_TRUE(tools::same_file(path("a"), dir_ + "/./a"));
  EXPECT_TRUE(tools::same_file(path("a"), path("hard")));
  EXPECT_FALSE(tools::same_file(path("a"), path("b")));
  // Files still to be made: the same name in the same folder, however the folder is named.
  EXPECT_TRUE(tools::same_file(path("new"), dir_ + "/sub/../new"));
  EXPECT_FALSE(tools::same_file(path("new"), path("sub/new")));
}

}  // namespace
