// Replays one fuzz target's corpus (fuzz/corpus/<target>/: the seeds and the input of every
// finding) through the target's own checks, so that the ordinary suite holds them natively, on
// mipsel and under the sanitizers and valgrind. Built once per target; KAR_CORPUS_DIR names the
// corpus and KAR_REPLAY_SUITE the test suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> corpus_entries() {
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(KAR_CORPUS_DIR))
    if (entry.is_regular_file()) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

TEST(KAR_REPLAY_SUITE, EveryEntryPassesTheTargetsChecks) {
  const auto entries = corpus_entries();
  ASSERT_FALSE(entries.empty()) << "no corpus in " << KAR_CORPUS_DIR;
  for (const auto& path : entries) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    try {
      LLVMFuzzerTestOneInput(input.data(), input.size());
    } catch (const FuzzFinding& finding) {
      ADD_FAILURE() << path.filename().string() << ": " << finding.what;
    }
  }
}
