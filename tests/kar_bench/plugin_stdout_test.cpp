// The guard that catches what the plug-in writes to its standard output.
#include "tools/kar_bench/session/plugin_stdout.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace bench {
namespace {

TEST(PluginStdout, CatchesWhatGoesToDescriptorOneLineByLineAndLetsTheToolWriteOn) {
  std::vector<std::string> first;
  std::vector<std::string> second;
  std::vector<std::string> big;
  {
    PluginStdout caught;
    std::cout << "rvSize is 0" << std::endl;  // as the plug-in writes it
    std::printf("InitSetting 1 b_mode_:2\npartial");
    first = caught.take();
    std::fputs("tool's own line\n", caught.out());
    std::fflush(caught.out());
    second = caught.take();
    // More than a pipe holds between two takes: the plug-in must never block on it.
    const std::string line(999, 'x');
    for (int i = 0; i < 200; ++i) std::cout << line << '\n';
    std::cout.flush();
    big = caught.take();
  }
  EXPECT_EQ(first, (std::vector<std::string>{"rvSize is 0", "InitSetting 1 b_mode_:2", "partial"}));
  EXPECT_TRUE(second.empty()) << "the tool's own output is not caught, and a take empties it";
  ASSERT_EQ(big.size(), 200u);
  EXPECT_EQ(big.back(), std::string(999, 'x'));
}

}  // namespace
}  // namespace bench
