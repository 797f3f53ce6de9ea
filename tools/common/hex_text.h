// Bytes as hex text, two digits a byte, without separators.
#pragma once

#include <cstddef>
#include <string>

namespace tools {

enum class HexCase { kLower, kUpper };

std::string hex_text(const unsigned char* bytes, std::size_t len, HexCase letters);

}  // namespace tools
