// kar-bench live's HTTP server: read-only, GET and HEAD of /, /state.json and /metrics, each
// answered from the latest snapshot, on a thread of its own that never touches the run and runs
// at a lower priority than the run's (niceness 10). Built on Boost.Beast's HTTP parser, one
// thread serving every connection asynchronously, so that
// clients that stall or hold connections open cost a socket each, not a thread, and never
// delay the others. Hostile clients are bounded:
//   - at most kMaxConnections at once; a new one beyond them closes the one that has waited
//     longest without finishing its request (a stalled or idle client gives way);
//   - a request's head (request line and headers) at most kMaxHeaderBytes: 431 and closed;
//   - a request must arrive, and its answer go out, within kRequestTime: else closed;
//   - anything that does not parse: 400 and closed; a body: refused with 400.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "tools/kar_bench/live/live_snapshot.h"

namespace bench {

struct ServerLimits {
  std::size_t max_connections = 64;
  std::size_t max_header_bytes = 8192;
  std::chrono::milliseconds request_time{5000};
};

// What is wrong with an --listen value, "" when nothing: "ADDR:PORT", ADDR an IPv4 address or
// an IPv6 one in brackets, PORT 0 to 65535 (0: any free port).
std::string listen_problem(const std::string& listen);

class LiveServer {
 public:
  // Listens at listen (listen_problem() says nothing of it) and serves from slot, which must
  // outlive it. Throws BenchError(kPort) when it cannot listen there.
  LiveServer(const std::string& listen, const SnapshotSlot& slot, ServerLimits limits = {});
  ~LiveServer();  // stop()
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  // Where it listens, "http://127.0.0.1:18363" (the port chosen when 0 was asked for).
  std::string url() const;
  // Serves on its own thread, which takes no stop signal (the run's thread does).
  void start();
  // Closes every connection and ends the thread; at once, whatever the clients do.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bench
