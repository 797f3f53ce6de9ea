// The host's frame codec for YD/T 1363.3: it builds request frames and decodes reply frames
// into `reply`, then hands each decoded reply to the device's process_payload().
//
// Decoded reply, as the device reads it:
//   byte 0    VER
//   byte 1    ADR
//   byte 2    CID1
//   byte 3    RTN, the unit's return code (0 = normal)
//   byte 4-5  LENGTH of INFO in line characters (two per INFO byte), low byte first
//   byte 6..  INFO, decoded to bytes
#pragma once

#include <cstddef>
#include <memory>

#include "host/host_api.h"
#include "host/smdsp_device.h"

// Where each field lies in the decoded reply.
namespace pmbus_reply {
constexpr std::size_t kVer = 0;
constexpr std::size_t kAdr = 1;
constexpr std::size_t kCid1 = 2;
constexpr std::size_t kRtn = 3;
constexpr std::size_t kLengthLow = 4;
constexpr std::size_t kLengthHigh = 5;
constexpr std::size_t kInfo = 6;  // also the size of the header before INFO

// LENGTH of the decoded reply at reply: INFO's size in line characters.
inline unsigned int info_length(const unsigned char* reply) {
  return reply[kLengthLow] | (static_cast<unsigned int>(reply[kLengthHigh]) << 8);
}
}  // namespace pmbus_reply

class HOST_API PMBusProtocol : public SMDSPDevice {
 public:
  PMBusProtocol();
  ~PMBusProtocol() override;

  int InitSetting(const Json::Value& settings) override;
  int process(unsigned char* data, unsigned int len) override;

  // Handles one decoded reply that `reply` points at. Returns 1 while the exchange goes on,
  // 0 when it has ended.
  virtual int process_payload() = 0;
  // Called for a frame that fails its checks; it never reaches process_payload().
  virtual int process_error();

  // Sends one request without INFO. Returns the number of bytes written, or -1.
  int write_pmbus_cmd(unsigned char cid1, unsigned char cid2);
  // Sends one request with len INFO bytes. Returns the number of bytes written, or -1.
  int write_pmbus_cmd(unsigned char cid1, unsigned char cid2, const unsigned char* info,
                      int len);

  // State the host framework and its devices share.
  int poll_step = 0;                        // which reply the device expects next
  unsigned char protocol_version_ = 0x20;   // VER of every request
  unsigned char* reply = nullptr;           // the decoded reply being handled

  // The codec's own state lives with the host's implementation.
  struct Codec;
  std::unique_ptr<Codec> codec_;
};
