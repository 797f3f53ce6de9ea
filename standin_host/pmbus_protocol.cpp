// The YD/T 1363.3 codec of the stand-in host.
#include "host/pmbus_protocol.h"

#include <json/writer.h>

#include "standin_host/codec_state.h"
#include "standin_host/host_log.h"

using standin::hex;
using standin::host;
using standin::record;

PMBusProtocol::PMBusProtocol() : codec_(new Codec) {}

PMBusProtocol::~PMBusProtocol() {
  if (host().recording) record(this, "~PMBusProtocol", {});
}

int PMBusProtocol::InitSetting(const Json::Value& settings) {
  if (host().recording) {
    Json::StreamWriterBuilder compact;
    compact["indentation"] = "";
    record(this, "PMBusProtocol::InitSetting", {Json::writeString(compact, settings)});
  }
  return host().answers.init_setting;
}

int PMBusProtocol::process(unsigned char*, unsigned int len) { return static_cast<int>(len); }

int PMBusProtocol::process_error() { return 0; }

int PMBusProtocol::write_pmbus_cmd(unsigned char cid1, unsigned char cid2) {
  return write_pmbus_cmd(cid1, cid2, nullptr, 0);
}

int PMBusProtocol::write_pmbus_cmd(unsigned char cid1, unsigned char cid2,
                                   const unsigned char* info, int len) {
  if (len < 0 || info == nullptr) len = 0;
  if (host().recording)
    record(this, "write_pmbus_cmd", {hex(cid1), hex(cid2)}, info,
           static_cast<unsigned int>(len));
  return -1;
}
