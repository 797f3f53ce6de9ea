// The bench runner's check of a setpoint before it goes to a live unit. The plug-in sends
// S = (V x 10) mod 65536 for any V it is handed and reads a "SetValue" text as atoi does, so
// "temp 7000" would reach the unit as 446.4 °C and "abc" as 0; kar-bench refuses such a value
// before anything goes out and says what would have been sent.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

// What a setpoint request sets.
struct SetpointKind {
  const char* what;  // "temperature setpoint"
  const char* unit;  // "°C"
  const char* units;  // "degrees": the unit in words, for the help
  double low;        // the plausible range by default, whole units
  double high;
};

// The unit reads a setpoint's tenths as 16 bits signed: the whole units that fit.
constexpr long long kTenthsMax = 32767;
constexpr long long kTenthsMin = -32768;
constexpr long long kSetpointMax = kTenthsMax / 10;
constexpr long long kSetpointMin = kTenthsMin / 10;  // -3276: rounded towards zero, it fits

extern const SetpointKind kTemperatureSetpoint;
extern const SetpointKind kHumiditySetpoint;

// The range the user allows instead of the kind's default, and whether to send outside it.
struct SetpointPolicy {
  bool range_given = false;
  double low = 0;
  double high = 0;
  bool force = false;
};

// The value V of text for a setpoint of kind. Throws BenchError(kUsage) when text is not a
// whole number, when V x 10 does not fit 16 bits signed (whatever the policy), or when V is
// outside the plausible range and the policy does not force it. `by_text` says that the
// plug-in would read text itself (a "SetValue"), as atoi does; the message then says what that
// reading would send.
std::int16_t checked_setpoint(const SetpointKind& kind, const std::string& request,
                              const std::string& text, const SetpointPolicy& policy, bool by_text);

// True when a setpoint of tenths (as the unit reports it) lies in the plausible range the
// policy gives, as temp and humidity would send it without --force.
bool plausible_tenths(const SetpointKind& kind, long tenths, const SetpointPolicy& policy);
// "5 to 40 °C": that range.
std::string plausible_range_text(const SetpointKind& kind, const SetpointPolicy& policy);

// "24.0 °C (tenths 240, 0x00F0)": what a setpoint of V whole units goes out as.
std::string setpoint_sent_text(const SetpointKind& kind, long long value);

}  // namespace bench
