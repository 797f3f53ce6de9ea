#include "control/control_request.h"

#include <cstring>

#include "device/kar.h"

namespace {

constexpr unsigned char kCid1 = 0x60;

constexpr ControlRequest kRequests[] = {
    {100, 0x45, 0x10, false},  // unit on
    {102, 0x45, 0x1F, false},  // unit off
    {106, 0x49, 0x80, true},   // temperature setpoint
    {110, 0x49, 0x81, true},   // humidity setpoint
};

}  // namespace

const ControlRequest* control_request(int code) {
  for (const ControlRequest& request : kRequests)
    if (request.code == code) return &request;
  return nullptr;
}

uint16_t setpoint_tenths(int v) {
  // Unsigned arithmetic wraps modulo 2^32, of which 2^16 is a divisor: the low 16 bits are
  // those of the exact product.
  return static_cast<uint16_t>(static_cast<uint32_t>(v) * 10u);
}

void send_control_request(KAR& device, const ControlRequest& request, int v) {
  device.poll_step = request.code;
  device.ctrl_result_ = kNoAnswerYet;

  unsigned char info[3] = {request.selector, 0, 0};
  int info_len = 1;
  if (request.setpoint) {
    const uint16_t s = setpoint_tenths(v);
    const unsigned char network_order[2] = {static_cast<unsigned char>(s >> 8),
                                            static_cast<unsigned char>(s & 0xFF)};
    std::memcpy(&device.ctrl_value_, network_order, sizeof network_order);
    std::memcpy(info + 1, network_order, sizeof network_order);
    info_len = 3;
  }
  device.write_pmbus_cmd(kCid1, request.cid2, info, info_len);
}
