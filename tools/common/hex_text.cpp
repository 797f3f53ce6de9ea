#include "tools/common/hex_text.h"

namespace tools {

std::string hex_text(const unsigned char* bytes, std::size_t len, HexCase letters) {
  const char* digits = letters == HexCase::kLower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * len);
  for (std::size_t i = 0; i < len; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 0x0F];
  }
  return text;
}

std::string hex_byte(unsigned char value) { return "0x" + hex_text(&value, 1, HexCase::kUpper); }

}  // namespace tools
