// Numbers from the command line.
#pragma once

#include <string>

namespace tools {

// The whole of text as a decimal number in [low, high] into out. False, out unchanged, for
// anything else (empty, a sign alone, trailing characters, out of range).
bool parse_decimal(const std::string& text, long low, long high, long& out);

// The whole of text as an unsigned number by the C rules (decimal, 0x hex, a leading 0 octal)
// of at most max into out. False for anything else, a leading minus sign included.
bool parse_unsigned(const std::string& text, unsigned long max, unsigned long& out);

}  // namespace tools
