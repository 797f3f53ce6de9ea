// Bytes as hex text, two digits a byte, without separators; and one byte as a code is written,
// "0x42".
#pragma once

#include <cstddef>
#include <string>

namespace tools {

enum class HexCase { kLower, kUpper };

std::string hex_text(const unsigned char* bytes, std::size_t len, HexCase letters);

// "0x42": a byte with the prefix, upper case, as the frames' codes (CID2, RTN, VER) are named.
std::string hex_byte(unsigned char value);

}  // namespace tools
