// The head of a kar-bench history file: what the records after it are and which unit they
// came from, so that a file of something else, or of another unit, is never taken for this
// unit's history. All numbers little-endian.
//
//   offset size
//      0    8  magic "KARHIST" and a zero byte
//      8    2  format version, 1
//     10    2  record type, 5167
//     12    2  record size, 95
//     14    2  header size H: where the first record starts (22 + port length)
//     16    4  device id, the host's DataId() of the unit
//     20    1  the unit's address ADR
//     21    1  port length N, 0 to 255
//     22    N  port, the serial device's path as given
//      H       the records, 95 bytes each, back to back
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct HistoryHeader {
  std::uint32_t device_id = 0;
  unsigned address = 0;
  std::string port;  // cut to 255 bytes when written
};

constexpr unsigned kHistoryFormatVersion = 1;
constexpr std::size_t kHistoryHeaderFixed = 22;  // the header without the port

// The header's bytes.
std::vector<unsigned char> encode_history_header(const HistoryHeader& header);

// Reads a header from the first len bytes of a file. Returns its size H and fills out; returns
// 0 with the reason in words in error when the bytes do not start with a header this program
// reads (another magic, another version, record type or size, or cut short).
std::size_t parse_history_header(const unsigned char* bytes, std::size_t len, HistoryHeader& out,
                                 std::string& error);

}  // namespace bench
