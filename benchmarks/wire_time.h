// The time a poll round occupies the serial line.
//
// A YD/T 1363.3 frame on the line, in characters (every field but SOI and EOI is sent as
// hexadecimal text, two characters per byte):
//
//   SOI  VER  ADR  CID1  CID2/RTN  LENGTH  INFO  CHKSUM  EOI
//    1    2    2    2       2        4      L      4      1
//
// L is the LENGTH field's count. The poll requests carry no INFO.
#pragma once

#include "benchmarks/round_driver.h"

namespace bench {

constexpr unsigned kFrameCharsBesideInfo = 18;
constexpr unsigned kBitsPerChar = 10;  // 8N1: start bit, 8 data bits, stop bit
constexpr unsigned kLineBaud = 9600;

// Characters on the line for one round: the five requests and the five replies.
inline unsigned round_wire_chars(const RoundReplies& replies) {
  unsigned chars = 0;
  for (const auto& reply : replies) chars += 2 * kFrameCharsBesideInfo + info_chars(reply);
  return chars;
}

// Seconds those characters take at kLineBaud.
inline double wire_seconds(unsigned chars) {
  return static_cast<double>(chars) * kBitsPerChar / kLineBaud;
}

}  // namespace bench
