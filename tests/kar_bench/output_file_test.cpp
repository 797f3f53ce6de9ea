// Output files of both tools: replaced whole without touching any other file, taken only when
// of their own kind, and one file told apart from two by what it is, not how it is named.
#include "tools/common/file_kinds.h"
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

TEST_F(OutputFile, AnOutputPathIsTakenWhenFreeOfItsKindOrWithOverwriteAndAHistoryNever) {
  const tools::OwnKind starts_with_ours = [](const std::string& bytes) {
    return bytes.rfind("ours", 0) == 0;
  };
  write("ours", "ours, an earlier run's");
  write("notes", "someone's notes");
  write("history", std::string("KARHIST\0\1\0", 10));
  mkdir(path("sub").c_str(), 0755);
  const struct {
    const char* name;
    bool overwrite;
    const char* problem;
  } cases[] = {
      {"missing", false, ""},
      {"ours", false, ""},
      {"notes", false,
       "is a text file, not our kind; it is left untouched (--overwrite replaces it)"},
      {"notes", true, ""},
      {"history", false, "is a kar-bench history, not our kind; it is left untouched (a history "
                         "is never replaced: remove it or name another file)"},
      {"history", true, "is a kar-bench history, not our kind; it is left untouched (a history "
                        "is never replaced: remove it or name another file)"},
      {"sub", true, "is a folder, not a file"},
      {"no-such-folder/out", true, "cannot be written: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tools::output_problem(path(c.name), "our kind", starts_with_ours, c.overwrite),
              c.problem);
  }
  EXPECT_EQ(tools::output_problem(path("notes"), "our kind", starts_with_ours, false, "ask first"),
            "is a text file, not our kind; it is left untouched (ask first; --overwrite "
            "replaces it)");
  EXPECT_EQ(read("notes"), "someone's notes");
  EXPECT_EQ(names().size(), 4u) << "a trial file was left";
}

TEST_F(OutputFile, AFileIsToldByItsBytes) {
  const std::string png = "\x89PNG\r\n\x1a\n";
  const struct {
    std::string bytes;
    const char* is;
  } cases[] = {
      {std::string("KARHIST\0", 8) + "records", "a kar-bench history"},
      {"<!DOCTYPE html><html><head><meta name=\"generator\" content=\"kar-bench report\">",
       "a kar-bench report"},
      {"<!doctype html><html><head><title>a page</title>", "an HTML page not made by kar-bench"},
      {png + "....tEXtSoftware" + std::string(1, '\0') + "kar-bench plot", "a kar-bench plot"},
      {png + "....tEXtSoftware" + std::string(1, '\0') + "another", "a PNG image without "
                                                                    "kar-bench's mark"},
      {"<?xml version=\"1.0\"?>\n<svg><metadata><dc:title>kar-bench plot</dc:title></metadata>",
       "a kar-bench plot"},
      {"<svg><title>kar-bench plot</title><metadata></metadata></svg>",
       "an SVG image without kar-bench's mark"},
      {"  {\"steps\": []}", "a JSON document"},
      {"", "an empty file"},
      {"filter changed\n", "a text file"},
      {std::string("\x01\x02\0", 3), "a file of another kind"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.is);
    EXPECT_EQ(tools::what_file_is(c.bytes), c.is);
  }
}

TEST_F(OutputFile, AReportWrittenBesideTakesAFreeNameAndReplacesNothing) {
  write("site.html", "the good report");
  write("site.incomplete.html", "someone's file");
  EXPECT_EQ(tools::write_beside(path("site.html"), "incomplete", "new"),
            path("site.incomplete-2.html"));
  EXPECT_EQ(tools::write_beside(path("site.html"), "incomplete", "newer"),
            path("site.incomplete-3.html"));
  EXPECT_EQ(tools::write_beside(path("plain"), "incomplete", "x"), path("plain.incomplete"));
  EXPECT_EQ(read("site.html"), "the good report");
  EXPECT_EQ(read("site.incomplete.html"), "someone's file");
  EXPECT_EQ(read("site.incomplete-2.html"), "new");
  EXPECT_EQ(names().size(), 5u) << "a temporary file was left";
}

TEST_F(OutputFile, AnInputIsNeverAnOutput) {
  write("settings.json", "{}");
  const std::vector<tools::RunInput> inputs{{"the field map", ""},
                                            {"the settings", path("settings.json")}};
  const tools::RunInput* named = tools::input_named(path("./settings.json"), inputs);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->what, "the settings");
  EXPECT_EQ(tools::input_named(path("other.json"), inputs), nullptr);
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
