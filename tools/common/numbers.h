// Numbers typed on the tools' command lines, read by one set of rules in both tools:
// addresses, counts and values are decimal or hex with 0x ("010" is ten, never eight); protocol
// codes (CID1, CID2, RTN) are hex as the protocol writes them, with or without 0x ("42" is
// 0x42). Nothing else is taken: no sign where none is allowed, no blanks, no trailing text.
#pragma once

#include <string>
#include <vector>

namespace tools {

constexpr long long kMaxAddress = 0xFF;  // ADR is one byte on the line

// A whole number from low to high, decimal or 0x hex, a leading '-' only when low < 0.
bool parse_whole(const std::string& text, long long low, long long high, long long& out);

// A protocol code 0x00 to 0xFF: one or two hex digits, with or without 0x.
bool parse_code(const std::string& text, unsigned& out);

// Unit addresses 0 to 255 separated by commas ("1,2,5"), each once, in the order given.
bool parse_address_list(const std::string& text, std::vector<unsigned>& out);

// One address ("7") or a range of them ("1-32"), low before high.
bool parse_address_range(const std::string& text, unsigned& first, unsigned& last);

}  // namespace tools
