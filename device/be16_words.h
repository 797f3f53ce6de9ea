// The unit sends 16-bit quantities most significant byte first; the record holds the same 16
// bits least significant byte first. The record's words lie at odd offsets, so they are moved
// byte by byte, never through a uint16_t pointer.
#pragma once

#include <cstddef>

namespace kar {

// Stores `count` 16-bit values read MSB first from `line` into `record` LSB first: record[2n] =
// line[2n + 1], record[2n + 1] = line[2n]. The ranges must not overlap; no alignment needed.
inline void be16_words_to_record(unsigned char* record, const unsigned char* line,
                                 std::size_t count) {
  for (std::size_t n = 0; n < count; ++n) {
    record[2 * n] = line[2 * n + 1];
    record[2 * n + 1] = line[2 * n];
  }
}

}  // namespace kar
