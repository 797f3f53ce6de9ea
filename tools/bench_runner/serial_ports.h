// kar-bench ports: the serial ports a unit may be on, with the stable names udev gives them.
#pragma once

#include <string>
#include <vector>

#include "tools/bench_runner/bench_error.h"
#include "tools/bench_runner/options.h"

namespace bench {

struct SerialPort {
  std::string device;              // "/dev/ttyUSB0"
  std::vector<std::string> names;  // the links to it in serial/by-id, then serial/by-path
};

// The serial ports below dev ("/dev"): each device that a link in dev/serial/by-id or
// dev/serial/by-path points at, and each ttyUSB* and ttyACM* device (USB adapters), sorted by
// device, with the links to each. On-board ports (ttyS*) are listed only when udev names them.
std::vector<SerialPort> serial_ports(const std::string& dev);

// Prints serial_ports("/dev"), a line (or with --json an event "port") each. Exit 0.
ExitStatus list_ports(const Options& options);

}  // namespace bench
