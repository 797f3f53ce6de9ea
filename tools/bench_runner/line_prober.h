// The host's side of one request at a time, without the plug-in: for finding units on a line
// and asking one of them each request once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/pmbus_protocol.h"

namespace bench {

// What came back to one request.
struct Answer {
  std::vector<unsigned char> decoded;  // the decoded reply as the plug-in reads it
  long latency_ms = 0;                 // from the request going out to its reply taken
  bool echoed = false;                 // the line sent the request back first
};

class LineProber : public PMBusProtocol {
 public:
  // Configures the prober on port at baud, with the given VER, and opens it. Throws
  // BenchError(kPort) when it does not open.
  LineProber(const std::string& port, int baud, unsigned char ver);

  // Sends one request to address and waits up to wait_ms for a well-formed reply from it.
  std::optional<Answer> ask(unsigned address, unsigned char cid2,
                            const std::vector<unsigned char>& info, int wait_ms);

  int process_payload() override;
  int process_error() override { return 0; }
  int LoadFromCache(const unsigned char*, int) override { return 0; }
  void RoundDone() override {}

 private:
  std::string port_path_;
  std::optional<std::vector<unsigned char>> got_;
};

}  // namespace bench
