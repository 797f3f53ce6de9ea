// A device on a serial line of the controller: the port, and the request/response exchange
// that runs over it.
#pragma once

#include <memory>
#include <string>

#include "host/host_api.h"
#include "host/smdv_device.h"

enum EnumParity { PARITY_NONE, PARITY_ODD, PARITY_EVEN, PARITY_MARK, PARITY_SPACE };

class HOST_API SMDSPDevice : public SMDVDevice {
 public:
  SMDSPDevice();
  ~SMDSPDevice() override;

  // Ends the exchange in progress: the device waits for no reply any more.
  void Reset() override;
  // Takes the line (a serial device path in "port" of config) and the unit's address.
  int Init(std::weak_ptr<SMDController> controller, unsigned int address,
           const Json::Value& config) override;

  // Starts a round of requests; the device's override sends the first one. Returns 1.
  virtual int RefreshStatus();
  // Takes bytes as they arrive from the line; returns the number of bytes consumed.
  virtual int process(unsigned char* data, unsigned int len) = 0;
  // A request was sent and its reply has not come yet.
  virtual bool IsProcessing();
  // The reply to the latest request is overdue; the host then calls Reset().
  virtual bool IsStalled();
  // Writes bytes to the line; returns the number written, or -1 when the port is not usable.
  virtual int SendData(const unsigned char* data, unsigned int len);
  virtual int SendParityData(const unsigned char* data, unsigned int len, EnumParity parity);
  // Opens the port if it is not open; returns 0 when it is open afterwards, -1 otherwise.
  virtual int OpenPort();
  virtual int ClosePort();

  // State the host framework and its devices share.
  int baud_rate_ = 9600;           // line speed
  unsigned char init_flag_ = 0;    // set by devices that want the port opened at start
  unsigned int address_ = 0;       // the unit's address on the line (ADR)

  // The port's own state lives with the host's implementation.
  struct Port;
  std::unique_ptr<Port> port_;
};
