// How long characters take on a serial line, and what a line adds to it: the one reckoning of it
// for the host's exchange, the bench's prober, the unit simulator's pacing and the benchmarks;
// and the line's usual speed and reply time-out, which they all start from.
#pragma once

#include <chrono>
#include <algorithm>
#include <cstddef>

namespace yd1363 {

// The speed of the unit's line unless told otherwise.
constexpr int kDefaultBaud = 9600;
// How long a request waits for its reply unless told otherwise: a 0x42 reply takes ~90 ms at
// 9600 baud.
constexpr int kDefaultReplyTimeoutMs = 1000;

// What a line adds to its characters' own time: a USB adapter hands bytes on every 16 ms, and
// the machine may be busy.
constexpr std::chrono::milliseconds kLineSlack{50};

// A character on the line is 10 bits: 8N1, a start bit, 8 data bits and a stop bit.
constexpr int kBitsPerCharacter = 10;

// The time chars characters take on a line at baud; zero for a speed of zero or below (a line
// whose speed is not known is taken as instant).
constexpr std::chrono::nanoseconds wire_time(std::size_t chars, long baud) {
  return baud <= 0 ? std::chrono::nanoseconds(0)
                   : std::chrono::nanoseconds(static_cast<long long>(chars) * kBitsPerCharacter *
                                              1000000000LL / baud);
}

// The whole milliseconds from from to to; 0 when to is not after from.
inline long ms_between(std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point to) {
  return std::max<long>(0, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               to - from).count()));
}

}  // namespace yd1363
