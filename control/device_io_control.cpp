#include "device/kar.h"

int KAR::DeviceIoControl(int code, const void* in, int in_len, void* out, int out_size,
                         int& out_len) {
  return SMDVDevice::DeviceIoControl(code, in, in_len, out, out_size, out_len);
}
