// The time a poll round occupies the serial line: the characters of its requests and replies,
// framed by the stand-in host's YD/T 1363.3 codec, at 9600 baud 8N1.
#pragma once

#include <chrono>
#include <vector>

#include "benchmarks/round_driver.h"
#include "yd1363_line/wire_time.h"

namespace benchmarks {

constexpr unsigned kLineBaud = yd1363::kDefaultBaud;

// Characters on the line for the requests (CID1 0x60, the given CID2s, no INFO) and the decoded
// replies of one round.
unsigned round_wire_chars(const std::vector<unsigned char>& requests, const RoundReplies& replies);

// Seconds that many characters take at kLineBaud.
inline double wire_seconds(unsigned chars) {
  return std::chrono::duration<double>(yd1363::wire_time(chars, kLineBaud)).count();
}

}  // namespace benchmarks
