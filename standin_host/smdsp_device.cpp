// The serial device of the stand-in host.
#include "host/smdsp_device.h"

#include <string>

#include "standin_host/host_log.h"
#include "standin_host/port.h"

using standin::host;
using standin::record;

SMDSPDevice::SMDSPDevice() : port_(new Port) {}

SMDSPDevice::~SMDSPDevice() {
  if (host().recording) record(this, "~SMDSPDevice", {});
}

void SMDSPDevice::Reset() {
  if (host().recording) record(this, "Reset", {});
  port_->awaiting_reply = false;
}

int SMDSPDevice::Init(std::weak_ptr<SMDController>, unsigned int address,
                      const Json::Value& config) {
  address_ = address;
  if (config.isObject() && config["port"].isString()) port_->path = config["port"].asString();
  return 0;
}

int SMDSPDevice::RefreshStatus() {
  if (host().recording) record(this, "RefreshStatus", {});
  return 1;
}

bool SMDSPDevice::IsProcessing() { return port_->awaiting_reply; }

bool SMDSPDevice::IsStalled() { return false; }

int SMDSPDevice::SendData(const unsigned char*, unsigned int) { return -1; }

int SMDSPDevice::SendParityData(const unsigned char* data, unsigned int len, EnumParity) {
  return SendData(data, len);
}

int SMDSPDevice::OpenPort() {
  if (host().recording) record(this, "OpenPort", {});
  return -1;
}

int SMDSPDevice::ClosePort() { return 0; }
