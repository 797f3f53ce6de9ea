// The table of the four control requests (control/control_request.h draws their frames).
#include "control/control_request.h"

#include "device/kar_codes.h"

namespace kar {

namespace {

constexpr ControlRequest kRequests[] = {
    {kCodeUnitOn, 0x45, 0x10, false},       // unit on
    {kCodeUnitOff, 0x45, 0x1F, false},      // unit off
    {kCodeTemperature, 0x49, 0x80, true},   // temperature setpoint
    {kCodeHumidity, 0x49, 0x81, true},      // humidity setpoint
};

}  // namespace

const ControlRequest* control_request(int code) {
  for (const ControlRequest& request : kRequests)
    if (request.code == code) return &request;
  return nullptr;
}

bool is_control_step(int poll_step) { return control_request(poll_step) != nullptr; }

uint16_t setpoint_tenths(int v) {
  // Unsigned arithmetic wraps modulo 2^32, of which 2^16 is a divisor: the low 16 bits are
  // those of the exact product.
  return static_cast<uint16_t>(static_cast<uint32_t>(v) * 10u);
}

}  // namespace kar
