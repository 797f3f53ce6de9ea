// KAR: the device object for one precision air-conditioning unit on a YD/T 1363.3 line
// (CID1 0x60). It polls the unit in rounds of five requests, fills a KAR_t record per round,
// reports the unit's 66 alarm bits and carries out remote control.
#pragma once

#include <cstdint>
#include <string>

#include "device/kar_codes.h"
#include "device/kar_record.h"
#include "host/pmbus_protocol.h"
#include "host/uni_data_device.h"
#include "plugin/kar_export.h"

class KAR_EXPORT KAR final : public UniDataDevice<KAR_t, PMBusProtocol, kar::kRecordType> {
 public:
  KAR();
  ~KAR() override;

  // Never returns: throws std::out_of_range telling whether the data is not ready yet, older
  // than 60 seconds, or whether the value is simply not supported.
  float Get_Value(unsigned int id, const std::string& name) const override;
  // Control codes 100-111 (on, off, setpoints, outcome queries) and 310/320 (JSON requests
  // naming a signal identifier). Returns 0, or -1 for a JSON text that cannot be read.
  int DeviceIoControl(int code, const void* in, int in_len, void* out, int out_size,
                      int& out_len) override;
  // Starts a poll round: sends CID2 0x42. Returns 1.
  int RefreshStatus() override;
  // Handles the reply now in `reply`: 1 while the exchange goes on, 0 when it has ended.
  int process_payload() override;
  // Reports the 66 alarm bits of the record to the host's threshold service.
  void RunCheckThreshold() override;

  int32_t ctrl_result_;   // outcome of the latest control request: -1 none yet, 1 done, 3 refused
  uint16_t ctrl_value_;   // setpoint bytes of the latest setpoint request, network byte order
};
