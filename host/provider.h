// What a plug-in offers the host: providers, each able to create device objects of one kind.
#pragma once

#include "host/host_api.h"

class SMDSPDevice;

class HOST_API Provider {
 public:
  virtual ~Provider() = default;
};

class HOST_API SMDSPDeviceProvider : public Provider {
 public:
  ~SMDSPDeviceProvider() override = default;
  // Creates one device object; the caller owns it and deletes it through its virtual destructor.
  virtual SMDSPDevice* create() const = 0;
};
