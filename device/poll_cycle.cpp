// The poll round: five requests, each reply placed into the record.
#include "device/kar.h"

int KAR::RefreshStatus() {
  SMDSPDevice::RefreshStatus();
  poll_step = 1;
  write_pmbus_cmd(0x60, 0x42);
  return 1;
}

int KAR::process_payload() { return 1; }
