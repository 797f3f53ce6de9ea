// How long characters take on a serial line: the one reckoning of it for the host's exchange,
// the unit simulator's pacing and the benchmarks.
#pragma once

#include <chrono>
#include <cstddef>

namespace yd1363 {

// A character on the line is 10 bits: 8N1, a start bit, 8 data bits and a stop bit.
constexpr int kBitsPerCharacter = 10;

// The time chars characters take on a line at baud; zero for a speed of zero or below (a line
// whose speed is not known is taken as instant).
constexpr std::chrono::nanoseconds wire_time(std::size_t chars, long baud) {
  return baud <= 0 ? std::chrono::nanoseconds(0)
                   : std::chrono::nanoseconds(static_cast<long long>(chars) * kBitsPerCharacter *
                                              1000000000LL / baud);
}

}  // namespace yd1363
