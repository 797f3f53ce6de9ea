// The simulated units at work on a line, without the line itself: bytes in, reply bytes out,
// with faults, the request log and the state file. Several units share the line as on a bus:
// each answers the frames addressed to it; a frame to an address no unit has goes unanswered.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/kar_sim/faults.h"
#include "tools/kar_sim/unit.h"
#include "yd1363_line/yd1363_frame.h"

namespace sim {

// A reply to send, delay_ms after the request came (0: at once).
struct Reply {
  std::string wire;
  int delay_ms = 0;
};

class Server {
 public:
  // units: at least one, each its own address. log (may be null) gets one JSON line per
  // request handled; state_out (may be empty) names the file that holds the units' state.
  Server(std::vector<Unit> units, const FaultPlan& faults, std::FILE* log, std::string state_out);
  Server(Unit unit, const FaultPlan& faults, std::FILE* log, std::string state_out);

  // Takes bytes as they came from the line; returns the replies in order. The echo of the
  // latest reply (on a half-duplex line) is dropped.
  std::vector<Reply> answer(const unsigned char* data, std::size_t len);
  // As answer(), the replies' wire texts back to back, whatever their delay.
  std::string take(const unsigned char* data, std::size_t len);
  // Applies the scenario steps due elapsed_s seconds after the start.
  void advance(double elapsed_s);
  // Writes the state file now (by renaming a complete copy over it): one unit's state
  // document, or for several an object of them by address ("1", "2", ...). Returns false,
  // after a message on stderr, when it cannot be written.
  bool write_state();

  const Unit& unit() const { return units_.front(); }
  const std::vector<Unit>& units() const { return units_; }

 private:
  Reply handle(const yd1363::Scanned& request);
  Json::Value states() const;
  void log(const yd1363::Scanned& request, const yd1363::Frame* reply, Fault fault);

  std::vector<Unit> units_;
  FaultPicker faults_;
  int late_ms_;
  std::FILE* log_;
  std::string state_out_;
  yd1363::Scanner scanner_;
  std::vector<yd1363::Scanned> found_;
  std::string last_sent_;
};

}  // namespace sim
