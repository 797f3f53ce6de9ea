// The option rows both tools have for the line: the units' addresses and the line's speed,
// taken by the same rules and refused in the same words. Header-only: the speeds are the tty
// code's (standin_host/tty.h), linked by each tool.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "standin_host/tty.h"
#include "tools/common/numbers.h"
#include "tools/common/option_table.h"

namespace tools {

// Addresses 0 to kMaxAddress separated by commas, each once, in their order.
template <typename S>
Setter<S> address_list(std::vector<unsigned> S::*field) {
  return {[field](S& s, const std::string& v) -> std::string {
            if (!parse_address_list(v, s.*field))
              return "addresses 0 to " + std::to_string(kMaxAddress) +
                     " separated by commas, each once";
            return "";
          },
          {}};
}

// A speed the line runs at; any other is a bad command line.
template <typename S>
Setter<S> line_speed(int S::*field) {
  return {[field](S& s, const std::string& v) -> std::string {
            long long baud = 0;
            if (!parse_whole(v, 1, INT_MAX, baud) || !standin::is_line_speed(static_cast<int>(baud)))
              return standin::line_speeds_text();
            s.*field = static_cast<int>(baud);
            return "";
          },
          [field](const S& s) { return std::to_string(s.*field); }};
}

}  // namespace tools
