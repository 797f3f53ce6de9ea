// The stand-in host's window for tests and tools: every call a device makes into the host, in
// order and with its arguments, and the answers the host gives. The plug-in cannot see any of
// this; it only calls the host operations declared in host/.
#pragma once

#include <functional>
#include <string>
#include <vector>

class SMDVDevice;

namespace standin {

// One call into the host. Arguments are kept as text (numbers in decimal, CID bytes as "0x42",
// truth values as "true"/"false", floats in the stream's default format); a byte block passed
// with the call (a record, request INFO) is kept in `bytes`.
struct HostCall {
  const SMDVDevice* device = nullptr;
  std::string op;
  std::vector<std::string> args;
  std::vector<unsigned char> bytes;
};

// What the host answers to the calls whose results a device looks at.
struct HostAnswers {
  bool check_ao_report = false;  // CheckAOReport
  int batch_check = 0;           // DoBatchCheckThreshold
  int init_setting = 0;          // PMBusProtocol::InitSetting
};

struct Host {
  bool recording = true;                        // off: calls are neither kept nor passed on
  std::vector<HostCall> calls;                  // kept while recording
  std::function<void(const HostCall&)> listener;  // sees every call while recording
  HostAnswers answers;

  // Forgets the calls and restores the default answers; keeps recording and listener.
  void clear();
  // The names of the recorded calls, in order.
  std::vector<std::string> ops() const;
  // The recorded calls named op, in order.
  std::vector<HostCall> calls_to(const std::string& op) const;
};

// The one stand-in host of this process.
Host& host();

// Argument texts, as HostCall keeps them.
std::string text(bool value);
std::string text(float value);
std::string hex(unsigned char value);

// Records a call. Host operations test host().recording first, so that a host with recording
// off builds no argument texts.
void record(const SMDVDevice* device, const char* op, std::vector<std::string> args,
            const unsigned char* bytes = nullptr, unsigned int len = 0);

}  // namespace standin
