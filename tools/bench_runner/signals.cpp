// The signals command: every signal identifier the plug-in accepts, walked from kar-bench's own
// copy of the plug-in's identifier tables (control/signal_id_tables.h, the library of the same
// sources that kar.so links), with what each does and the value it takes. No plug-in is loaded:
// kar.so exports nothing that lists them.
#include <cstdio>

#include <json/value.h>

#include "control/signal_id_tables.h"
#include "device/kar_codes.h"
#include "tools/bench_runner/commands.h"
#include "tools/bench_runner/events.h"
#include "tools/bench_runner/setpoint_check.h"
#include "tools/common/compact_json.h"

namespace bench {

namespace {

struct Effect {
  int request_code;
  const char* what;
  const SetpointKind* setpoint;  // nullptr: takes no value
};

const Effect kEffects[] = {
    {kar::kCodeUnitOn, "unit on", nullptr},
    {kar::kCodeUnitOff, "unit off", nullptr},
    {kar::kCodeTemperature, "temperature setpoint", &kTemperatureSetpoint},
    {kar::kCodeHumidity, "humidity setpoint", &kHumiditySetpoint},
};

// The tables by code and the modes each is looked up in; -1: any mode.
struct Listing {
  int code;
  int mode;
};
const Listing kListings[] = {
    {kar::kCodeSetpointById, -1}, {kar::kCodeSwitchById, 1}, {kar::kCodeSwitchById, 2}};

const Effect* effect_of(int request_code) {
  for (const Effect& effect : kEffects)
    if (effect.request_code == request_code) return &effect;
  return nullptr;
}

std::string value_text(const Effect& effect) {
  if (effect.setpoint == nullptr) return "no value";
  char text[96];
  std::snprintf(text, sizeof text, "whole %s, plausible %g to %g", effect.setpoint->unit,
                effect.setpoint->low, effect.setpoint->high);
  return text;
}

}  // namespace

ExitStatus list_signals(const Options& options) {
  for (const Listing& listing : kListings) {
    const kar::SignalIdTable table =
        kar::signal_id_table(listing.code, listing.mode < 0 ? 1 : listing.mode);
    if (!options.json)
      std::printf("code %d (%s), %s:\n", listing.code,
                  listing.code == kar::kCodeSetpointById ? "signal ID VALUE" : "signal ID",
                  listing.mode < 0
                      ? "any reporting mode"
                      : ("reporting mode " + std::to_string(listing.mode) +
                         (listing.mode == 1 ? " (b_mode 1, the default)" : " (b_mode 2)"))
                            .c_str());
    for (const kar::SignalIdEntry* entry = table.begin; entry != table.end; ++entry) {
      const Effect* effect = effect_of(entry->request_code);
      const std::string what =
          effect != nullptr ? effect->what : "control code " + std::to_string(entry->request_code);
      const std::string value = effect != nullptr ? value_text(*effect) : "";
      if (options.json) {
        Json::Value line(Json::objectValue);
        line[event::kKey] = event::kSignal;
        line["signal_id"] = entry->signal_id;
        line["code"] = listing.code;
        line["mode"] = listing.mode < 0 ? Json::Value("any") : Json::Value(listing.mode);
        line["request_code"] = entry->request_code;
        line["does"] = what;
        line["value"] = value;
        tools::write_json_line(stdout, line);
      } else {
        std::printf("  %-14s %-22s %s\n", entry->signal_id, what.c_str(), value.c_str());
      }
    }
  }
  if (!options.json)
    std::printf("With any other b_mode, code 320 accepts no identifier.\n");
  return ExitStatus::kOk;
}

}  // namespace bench
