// kar-bench ports on a tree laid out as /dev is with two USB adapters.
#include "tools/kar_bench/commands/serial_ports.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace bench {
namespace {

namespace fs = std::filesystem;

TEST(SerialPorts, EachAdapterWithTheNamesUdevGaveIt) {
  std::string dev = (fs::temp_directory_path() / "kar-ports-XXXXXX").string();
  ASSERT_NE(mkdtemp(dev.data()), nullptr);
  for (const char* device : {"ttyUSB0", "ttyACM3", "ttyS0", "null"}) std::ofstream(dev + "/" + device);
  fs::create_directories(dev + "/serial/by-id");
  fs::create_directories(dev + "/serial/by-path");
  fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-Maker_Adapter_A1-if00-port0");
  fs::create_symlink("../../ttyUSB0", dev + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
  fs::create_symlink("../../ttyS0", dev + "/serial/by-path/platform-serial8250-port0");
  fs::create_symlink("../../ttyUSB9", dev + "/serial/by-id/usb-gone");  // unplugged meanwhile

  const std::vector<SerialPort> ports = serial_ports(dev);

  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].device, dev + "/ttyACM3");
  EXPECT_TRUE(ports[0].names.empty());
  EXPECT_EQ(ports[1].device, dev + "/ttyS0");
  EXPECT_EQ(ports[1].names,
            std::vector<std::string>{dev + "/serial/by-path/platform-serial8250-port0"});
  EXPECT_EQ(ports[2].device, dev + "/ttyUSB0");
  EXPECT_EQ(ports[2].names,
            (std::vector<std::string>{dev + "/serial/by-id/usb-Maker_Adapter_A1-if00-port0",
                                      dev + "/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"}));
  fs::remove_all(dev);
}

}  // namespace
}  // namespace bench
