#include "control/signal_id_tables.h"

#include <iterator>

namespace {

constexpr int kSetpointCode = 310;
constexpr int kSwitchCode = 320;

// Code 310, whatever the mode.
constexpr SignalIdEntry kSetpoints[] = {
    {"6016A2101001", 106},  // temperature setpoint
    {"150800310010", 106},  // temperature setpoint
    {"150800340010", 110},  // humidity setpoint
};

// Code 320, mode 1.
constexpr SignalIdEntry kSwitchesMode1[] = {
    {"601500201001", 100},  // unit on
    {"140800280010", 100},  // unit on
    {"601500200001", 102},  // unit off
    {"140800300010", 102},  // unit off
};

// Code 320, mode 2.
constexpr SignalIdEntry kSwitchesMode2[] = {
    {"140800280010", 100},  // unit on
    {"140800300010", 102},  // unit off
};

template <std::size_t N>
constexpr SignalIdTable table_of(const SignalIdEntry (&entries)[N]) {
  return {std::begin(entries), std::end(entries)};
}

}  // namespace

SignalIdTable signal_id_table(int code, int b_mode) {
  if (code == kSetpointCode) return table_of(kSetpoints);
  if (code == kSwitchCode && b_mode == 1) return table_of(kSwitchesMode1);
  if (code == kSwitchCode && b_mode == 2) return table_of(kSwitchesMode2);
  return {nullptr, nullptr};
}

int request_code_for(const SignalIdTable& table, const std::string& signal_id) {
  for (const SignalIdEntry* entry = table.begin; entry != table.end; ++entry)
    if (signal_id == entry->signal_id) return entry->request_code;
  return 0;
}
