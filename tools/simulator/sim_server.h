// The simulated unit at work on a line, without the line itself: bytes in, reply bytes out,
// with faults, the request log and the state file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "standin_host/yd1363_frame.h"
#include "tools/simulator/faults.h"
#include "tools/simulator/unit.h"

namespace sim {

class Server {
 public:
  // log (may be null) gets one JSON line per request handled; state_out (may be empty) names
  // the file that holds the unit's state.
  Server(Unit unit, const FaultPlan& faults, std::FILE* log, std::string state_out);

  // Takes bytes as they came from the line; returns what to send back, the replies in order.
  // The echo of the unit's own latest reply (on a half-duplex line) is dropped.
  std::string take(const unsigned char* data, std::size_t len);
  // Applies the scenario steps due elapsed_s seconds after the start.
  void advance(double elapsed_s);
  // Writes the state file now (by renaming a complete copy over it). Returns false, after a
  // message on stderr, when it cannot be written.
  bool write_state();

  const Unit& unit() const { return unit_; }

 private:
  std::string handle(const yd1363::Scanned& request);
  void log(const yd1363::Scanned& request, const yd1363::Frame* reply, Fault fault);

  Unit unit_;
  FaultPicker faults_;
  std::FILE* log_;
  std::string state_out_;
  yd1363::Scanner scanner_;
  std::vector<yd1363::Scanned> found_;
  std::string last_sent_;
};

}  // namespace sim
