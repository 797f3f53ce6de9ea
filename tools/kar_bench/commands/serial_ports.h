// kar-bench ports: the serial ports a unit may be on, with the stable names udev gives them.
#pragma once

#include <string>
#include <vector>

#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/views/sinks.h"
#include "tools/kar_bench/cli/options.h"

namespace bench {

// The serial ports below dev ("/dev"): each device that a link in dev/serial/by-id or
// dev/serial/by-path points at, and each ttyUSB* and ttyACM* device (USB adapters), sorted by
// device, with the links to each. On-board ports (ttyS*) are listed only when udev names them.
std::vector<SerialPort> serial_ports(const std::string& dev);

// Hands each port to sink, then the end of the listing.
void show_ports(EventSink& sink, const std::vector<SerialPort>& ports);

// Shows serial_ports("/dev") on stdout as the options ask. Exit 0.
ExitStatus list_ports(const Options& options);

}  // namespace bench
