// The root of every device object the host drives. Its virtual operations open the table that
// all device classes share; their order is part of the binary interface with the host.
#pragma once

#include <stdexcept>
#include <string>

#include "host/host_api.h"

class HOST_API VDeviceInterface {
 public:
  VDeviceInterface();

  // Single-value query. The host interface knows no values, so it never has data to give.
  virtual float Get_Value(unsigned int /*id*/, const std::string& /*name*/) const {
    throw std::out_of_range("数据未就绪");
  }
  // Restores a cached data record; returns 1 when taken, 0 when refused.
  virtual int LoadFromCache(const std::string& s) {
    return LoadFromCache(reinterpret_cast<const unsigned char*>(s.data()),
                         static_cast<int>(s.size()));
  }
  virtual int LoadFromCache(const unsigned char* data, int len) = 0;
  virtual unsigned int DataId() const { return data_id_; }
  virtual const std::string& DeviceType() const { return device_type_; }
  // Control request from the network management; returns 0 when the code was handled.
  virtual int DeviceIoControl(int code, const void* in, int in_len, void* out, int out_size,
                              int& out_len) = 0;
  // Completes one round of data collection.
  virtual void RoundDone() = 0;
  virtual bool UseControllerDb() { return use_controller_db_; }
  virtual ~VDeviceInterface();

  // State the host framework and its devices share.
  unsigned int data_id_ = 0;        // identifier of this device in the host's configuration
  std::string device_type_;         // kind of device, named by the plug-in
  bool use_controller_db_ = false;  // whether records go to the controller's database
};
