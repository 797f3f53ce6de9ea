#include "tools/kar_bench/ground/setpoint_check.h"

#include <cstdint>
#include <cstdio>

#include "control/control_request.h"
#include "host/leading_int.h"
#include "tools/kar_bench/ground/bench_error.h"
#include "tools/common/numbers.h"

namespace bench {

const SetpointKind kTemperatureSetpoint = {"temperature setpoint", "°C", "degrees", 5, 40};
const SetpointKind kHumiditySetpoint = {"humidity setpoint", "%", "percent", 5, 95};

namespace {

// The 16 bits the plug-in puts on the line for V: its own (V x 10) mod 65536. V is taken modulo
// 2^32 first, which keeps those 16 bits, as 2^16 divides 2^32.
unsigned wire_bits(long long value) {
  return kar::setpoint_tenths(static_cast<int>(static_cast<std::uint32_t>(value)));
}

[[noreturn]] void refuse(const std::string& request, const std::string& why) {
  throw BenchError(ExitStatus::kUsage, "refused '" + request + "': " + why + "; nothing was sent");
}

}  // namespace

std::string setpoint_sent_text(const SetpointKind& kind, long long value) {
  const unsigned bits = wire_bits(value);
  const int tenths = static_cast<int>(static_cast<std::int16_t>(bits));
  char text[96];
  std::snprintf(text, sizeof text, "%s%d.%d %s (tenths %d, 0x%04X)", tenths < 0 ? "-" : "",
                (tenths < 0 ? -tenths : tenths) / 10, (tenths < 0 ? -tenths : tenths) % 10,
                kind.unit, tenths, bits);
  return text;
}

bool plausible_tenths(const SetpointKind& kind, long tenths, const SetpointPolicy& policy) {
  const double low = policy.range_given ? policy.low : kind.low;
  const double high = policy.range_given ? policy.high : kind.high;
  return tenths >= low * 10 && tenths <= high * 10;
}

std::string plausible_range_text(const SetpointKind& kind, const SetpointPolicy& policy) {
  char range[64];
  std::snprintf(range, sizeof range, "%g to %g %s", policy.range_given ? policy.low : kind.low,
                policy.range_given ? policy.high : kind.high, kind.unit);
  return range;
}

std::int16_t checked_setpoint(const SetpointKind& kind, const std::string& request,
                              const std::string& text, const SetpointPolicy& policy, bool by_text) {
  long long value = 0;
  const std::size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
  const bool digits_only =
      text.size() > first && text.find_first_not_of("0123456789", first) == std::string::npos;
  if (digits_only && !tools::parse_whole(text, -(1LL << 40), 1LL << 40, value))
    refuse(request, text + " " + kind.unit + " is far beyond what 16 bits signed hold in tenths");
  if (!tools::parse_whole(text, -(1LL << 40), 1LL << 40, value)) {
    std::string would;
    if (by_text)
      would = ": the plug-in reads it as " + std::to_string(leading_int(text)) +
              " and would send the unit " + setpoint_sent_text(kind, leading_int(text));
    refuse(request, "'" + text + "' is not a whole number of " + kind.unit + would);
  }
  if (value * 10 > kTenthsMax || value * 10 < kTenthsMin)
    refuse(request, std::to_string(value) + " " + kind.unit + " is " + std::to_string(value * 10) +
                        " tenths, which do not fit 16 bits signed: the unit would get " +
                        setpoint_sent_text(kind, value) +
                        " (--force never sends a value that wraps)");
  if (!plausible_tenths(kind, static_cast<long>(value * 10), policy) && !policy.force)
    refuse(request, "a " + std::string(kind.what) + " of " + setpoint_sent_text(kind, value) +
                        " is outside the plausible range " + plausible_range_text(kind, policy) +
                        " (--setpoint-range LO:HI changes it, --force sends it)");
  return static_cast<std::int16_t>(value);
}

}  // namespace bench
