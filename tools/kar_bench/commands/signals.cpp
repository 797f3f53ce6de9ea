// The signals command: every signal identifier the plug-in accepts, walked from kar-bench's own
// copy of the plug-in's identifier tables (control/signal_id_tables.h, the library of the same
// sources that kar.so links), with what each does and the value it takes. No plug-in is loaded:
// kar.so exports nothing that lists them.
#include <cstdio>

#include "control/signal_id_tables.h"
#include "device/kar_codes.h"
#include "tools/kar_bench/commands/commands.h"
#include "tools/kar_bench/views/sinks.h"
#include "tools/kar_bench/files/field_map.h"
#include "tools/kar_bench/ground/control_words.h"

namespace bench {

namespace {

// The tables by code and the modes each is looked up in; -1: any mode.
struct Listing {
  int code;
  int mode;
};
const Listing kListings[] = {
    {kar::kCodeSetpointById, -1}, {kar::kCodeSwitchById, 1}, {kar::kCodeSwitchById, 2}};

std::string value_text(const ControlWord& effect) {
  if (effect.setpoint == nullptr) return "no value";
  char text[96];
  std::snprintf(text, sizeof text, "whole %s, plausible %g to %g", effect.setpoint->unit,
                effect.setpoint->low, effect.setpoint->high);
  return text;
}

}  // namespace

ExitStatus list_signals(const Options& options) {
  const FieldMap none;
  const std::unique_ptr<EventSink> sink = make_sink(stdout, none, sink_view(options));
  for (const Listing& listing : kListings) {
    const SignalTable shown{listing.code, listing.mode};
    sink->signal_table(shown);
    const kar::SignalIdTable table =
        kar::signal_id_table(listing.code, listing.mode < 0 ? 1 : listing.mode);
    for (const kar::SignalIdEntry* entry = table.begin; entry != table.end; ++entry) {
      const ControlWord* effect = control_word_of(entry->request_code);
      sink->signal_entry(
          {entry->signal_id, shown, entry->request_code,
           effect != nullptr ? effect->what : "control code " + std::to_string(entry->request_code),
           effect != nullptr ? value_text(*effect) : ""});
    }
  }
  sink->signals_end();
  return ExitStatus::kOk;
}

}  // namespace bench
