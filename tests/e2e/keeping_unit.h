// A unit as some real ones behave, made of a kar-sim and a stand-in in front of it on a
// pseudo-terminal of its own: it acknowledges every setpoint request (CID2 0x49) with RTN 0 and
// keeps its data, and (noise given) its line carries noise before each reply. Every other byte
// goes through both ways. Its acknowledgement is written here from the frame's layout, apart
// from the line library.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class KeepingUnit {
 public:
  // unit_port: the kar-sim's pseudo-terminal.
  explicit KeepingUnit(const std::string& unit_port, const std::string& noise = "");
  ~KeepingUnit();
  KeepingUnit(const KeepingUnit&) = delete;
  KeepingUnit& operator=(const KeepingUnit&) = delete;

  // The port to give kar-bench; empty when it could not be set up.
  const std::string& path() const { return path_; }
  // The setpoint requests it acknowledged.
  int acknowledged() const { return acknowledged_; }

 private:
  void relay();

  int master_ = -1;
  int slave_ = -1;
  int unit_ = -1;
  std::string path_;
  std::string noise_;
  std::atomic<bool> stop_{false};
  std::atomic<int> acknowledged_{0};
  std::thread relaying_;
};
