// The network-management signal identifiers of the JSON requests 310 and 320.
#include "control/signal_id_tables.h"

#include <iterator>

#include "device/kar_codes.h"

namespace kar {

namespace {

// Code 310, whatever the mode.
constexpr SignalIdEntry kSetpoints[] = {
    {"6016A2101001", kCodeTemperature},
    {"150800310010", kCodeTemperature},
    {"150800340010", kCodeHumidity},
};

// Code 320, mode 1.
constexpr SignalIdEntry kSwitchesMode1[] = {
    {"601500201001", kCodeUnitOn},
    {"140800280010", kCodeUnitOn},
    {"601500200001", kCodeUnitOff},
    {"140800300010", kCodeUnitOff},
};

// Code 320, mode 2.
constexpr SignalIdEntry kSwitchesMode2[] = {
    {"140800280010", kCodeUnitOn},
    {"140800300010", kCodeUnitOff},
};

// N comes from the array itself, so a row added to a table needs no count changed here.
template <std::size_t N>
constexpr SignalIdTable table_of(const SignalIdEntry (&entries)[N]) {
  return {std::begin(entries), std::end(entries)};
}

}  // namespace

// The mode matters for code 320 alone: 601500201001 starts 100 in mode 1 but is not found in mode
// 2.
SignalIdTable signal_id_table(int code, int b_mode) {
  if (code == kCodeSetpointById) return table_of(kSetpoints);
  if (code == kCodeSwitchById && b_mode == 1) return table_of(kSwitchesMode1);
  if (code == kCodeSwitchById && b_mode == 2) return table_of(kSwitchesMode2);
  // Equal null pointers form an empty range, so the loop in request_code_for() ends without
  // reading an entry.
  return {nullptr, nullptr};
}

int request_code_for(const SignalIdTable& table, const std::string& signal_id) {
  for (const SignalIdEntry* entry = table.begin; entry != table.end; ++entry)
    if (signal_id == entry->signal_id) return entry->request_code;
  // 0 is none of the four request codes, so named_request() gets nullptr from control_request()
  // and nothing is sent.
  return 0;
}

}  // namespace kar
