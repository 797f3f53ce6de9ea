// The lock file's name for a port, and a lock folder that cannot be written.
#include "tools/kar_bench/session/port_lock.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace bench {
namespace {

TEST(PortLock, TheLockFileIsNamedByTheDeviceBelowDev) {
  const std::pair<const char*, const char*> kNames[] = {
      {"/dev/ttyUSB0", "LCK..ttyUSB0"},   {"/dev/pts/3", "LCK..pts_3"},
      {"/dev/serial/by-id/x", "LCK..serial_by-id_x"}, {"/tmp/line", "LCK..line"},
      {"adapter", "LCK..adapter"}};
  for (const auto& name : kNames) EXPECT_EQ(lock_file_name(name.first), name.second);
}

TEST(PortLock, TheLockFileIsNamedByTheDeviceALinkLeadsTo) {
  std::string dir = (std::filesystem::temp_directory_path() / "kar-lock-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string by_id = dir + "/usb-Maker_Adapter_A1-if00-port0";  // as udev names one
  std::filesystem::create_symlink("/dev/null", by_id);
  EXPECT_EQ(lock_file_name(by_id), lock_file_name("/dev/null"));
  EXPECT_EQ(lock_file_name(by_id), "LCK..null");
  std::filesystem::remove_all(dir);
}

TEST(PortLock, AFolderThatCannotBeWrittenLeavesTheDeviceLockAloneAndSaysSo) {
  std::string note;
  PortLock lock("/dev/null", "/no/such/lock/folder", note);
  EXPECT_TRUE(lock.lock_file().empty());
  EXPECT_NE(note.find("no lock file in /no/such/lock/folder"), std::string::npos) << note;
}

}  // namespace
}  // namespace bench
