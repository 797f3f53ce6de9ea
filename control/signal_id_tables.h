// The network-management signal identifiers that the JSON requests 310 and 320 accept, and the
// control code each one starts. Identifiers match the whole text, byte for byte.
#pragma once

#include <string>

namespace kar {

struct SignalIdEntry {
  const char* signal_id;
  int request_code;  // a code of control_request() (control/control_request.h)
};

struct SignalIdTable {
  const SignalIdEntry* begin;
  const SignalIdEntry* end;
};

// The identifiers that code (310 or 320) accepts with reporting mode b_mode; code 320 has a table
// for modes 1 and 2 only. Empty for any other code or mode.
SignalIdTable signal_id_table(int code, int b_mode);

// The control code that signal_id starts in table; 0 when table does not hold it.
int request_code_for(const SignalIdTable& table, const std::string& signal_id);

}  // namespace kar
