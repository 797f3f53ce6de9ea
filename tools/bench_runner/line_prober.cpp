#include "tools/bench_runner/line_prober.h"

#include <chrono>

#include <json/value.h>

#include "device/kar_codes.h"
#include "standin_host/line.h"
#include "tools/bench_runner/bench_error.h"

namespace bench {

namespace {
using ProbeClock = std::chrono::steady_clock;
constexpr int kPumpSliceMs = 10;
}  // namespace

LineProber::LineProber(const std::string& port, int baud, unsigned char ver) : port_path_(port) {
  protocol_version_ = ver;
  baud_rate_ = baud;
  Json::Value line(Json::objectValue);
  line["port"] = port;
  if (SMDSPDevice::Init({}, 0, line) != 0 || OpenPort() != 0)
    throw BenchError(ExitStatus::kPort, "port " + port + " does not open");
}

int LineProber::process_payload() {
  const unsigned info_bytes = pmbus_reply::info_length(reply) / 2;
  got_.emplace(reply, reply + pmbus_reply::kInfo + info_bytes);
  Reset();
  return 0;
}

std::optional<Answer> LineProber::ask(unsigned address, unsigned char cid2,
                                      const std::vector<unsigned char>& info, int wait_ms) {
  Json::Value line(Json::objectValue);
  line["port"] = port_path_;
  line["reply_timeout_ms"] = wait_ms;
  SMDSPDevice::Init({}, address, line);  // the same line, another address
  got_.reset();
  const unsigned long echoes = standin::line_counts(*this).echoes;
  const auto sent = ProbeClock::now();
  if (write_pmbus_cmd(kar::kCid1, cid2, info.data(), static_cast<int>(info.size())) < 0)
    throw BenchError(ExitStatus::kPort, "port " + port_path_ + " failed");
  while (!got_ && IsProcessing() && !IsStalled())
    if (standin::pump(*this, kPumpSliceMs) < 0)
      throw BenchError(ExitStatus::kPort, "port " + port_path_ + " failed");
  Reset();
  if (!got_) return std::nullopt;
  Answer answer;
  answer.decoded = *got_;
  answer.latency_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(ProbeClock::now() - sent).count();
  answer.echoed = standin::line_counts(*this).echoes != echoes;
  return answer;
}

}  // namespace bench
