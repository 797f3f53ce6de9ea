#include "tools/kar_bench/live/live_server.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <list>
#include <optional>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "tools/common/numbers.h"
#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/live/live_page.h"
#include "tools/kar_bench/live/metrics_text.h"
#include "tools/kar_bench/live/state_json.h"

namespace bench {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kServerNiceness = 10;

// The address and port of an --listen value; false when it is none.
bool parse_listen(const std::string& listen, net::ip::address& address, unsigned short& port) {
  std::string host = listen;
  const std::size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = listen.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string::npos)
    return false;  // an IPv6 address goes in brackets
  long long number = 0;
  if (!tools::parse_whole(listen.substr(colon + 1), 0, 65535, number)) return false;
  beast::error_code error;
  address = net::ip::make_address(host, error);
  if (error) return false;
  port = static_cast<unsigned short>(number);
  return true;
}

// An answer from the snapshot: the page, its state, the metrics; 404 and 405 for the rest.
http::response<http::string_body> answer(const http::request<http::empty_body>& request,
                                         const SnapshotSlot& slot) {
  http::response<http::string_body> response;
  response.version(request.version());
  response.keep_alive(request.keep_alive());
  response.set(http::field::server, "kar-bench live");
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  const std::string target(request.target());
  const std::string path = target.substr(0, target.find('?'));
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    response.result(http::status::method_not_allowed);
    response.set(http::field::allow, "GET, HEAD");
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = "kar-bench live is read-only: GET and HEAD only\n";
  } else if (path == "/") {
    response.result(http::status::ok);
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.set("Content-Security-Policy", kLivePagePolicy);
    response.body() = live_page();
  } else if (path == "/metrics" || path == "/state.json") {
    const std::shared_ptr<const LiveSnapshot> snapshot = slot.latest();
    response.result(http::status::ok);
    if (path == "/metrics") {
      response.set(http::field::content_type, kMetricsContentType);
      response.body() = snapshot ? metrics_text(*snapshot) : "";
    } else {
      response.set(http::field::content_type, "application/json");
      response.body() = snapshot ? state_json(*snapshot) : "{}";
    }
  } else {
    response.result(http::status::not_found);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.body() = "not found: / (the page), /metrics, /state.json\n";
  }
  response.prepare_payload();  // Content-Length; HEAD leaves the body out as it is written
  return response;
}

class Connection;

// What the connections share: the snapshot, the limits, and who is connected.
struct Shared {
  const SnapshotSlot& slot;
  ServerLimits limits;
  std::list<Connection*> open;  // the server's thread alone touches it
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, Shared& shared)
      : stream_(std::move(socket)), shared_(shared), buffer_(shared.limits.max_header_bytes) {}
  ~Connection() {
    if (listed_) shared_.open.erase(place_);
  }

  void start() {
    place_ = shared_.open.insert(shared_.open.end(), this);
    listed_ = true;
    read();
  }
  // Whether it waits for a request, and since when.
  bool waiting() const { return waiting_; }
  Clock::time_point since() const { return since_; }
  bool closed() const { return closed_; }
  void close() {
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_.limits.max_header_bytes));
    parser_->body_limit(0);
    waiting_ = true;
    since_ = Clock::now();
    stream_.expires_after(shared_.limits.request_time);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&Connection::on_read, shared_from_this()));
  }

  void on_read(beast::error_code error, std::size_t) {
    waiting_ = false;
    if (error == http::error::end_of_stream || error == beast::error::timeout ||
        error == net::error::operation_aborted || error == net::error::bad_descriptor) {
      close();
      return;
    }
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
      refuse(http::status::request_header_fields_too_large, "the request's head is too long\n");
      return;
    }
    if (error) {
      refuse(http::status::bad_request, "not a request kar-bench live takes\n");
      return;
    }
    response_ = answer(parser_->get(), shared_.slot);
    if (parser_->get().method() == http::verb::head) response_.body().clear();
    write();
  }

  void refuse(http::status status, const char* text) {
    response_ = {};
    response_.result(status);
    response_.version(11);
    response_.keep_alive(false);
    response_.set(http::field::content_type, "text/plain; charset=utf-8");
    response_.body() = text;
    response_.prepare_payload();
    write();
  }

  void write() {
    stream_.expires_after(shared_.limits.request_time);
    http::async_write(stream_, response_,
                      beast::bind_front_handler(&Connection::on_write, shared_from_this()));
  }

  void on_write(beast::error_code error, std::size_t) {
    if (error || !response_.keep_alive()) {
      close();
      return;
    }
    read();
  }

  beast::tcp_stream stream_;
  Shared& shared_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  http::response<http::string_body> response_;
  std::list<Connection*>::iterator place_;
  bool listed_ = false;
  bool waiting_ = false;
  bool closed_ = false;
  Clock::time_point since_;
};

}  // namespace

std::string listen_problem(const std::string& listen) {
  net::ip::address address;
  unsigned short port = 0;
  return parse_listen(listen, address, port)
             ? ""
             : "ADDR:PORT (an IPv4 address, or an IPv6 one in brackets; PORT 0 to 65535)";
}

struct LiveServer::Impl {
  Impl(const SnapshotSlot& slot, ServerLimits limits)
      : shared{slot, limits, {}}, acceptor(context) {}
  ~Impl() {  // the connections still held by handlers go with the context, before shared
    acceptor.close();
    context.stop();
  }

  void accept() {
    acceptor.async_accept([this](beast::error_code error, tcp::socket socket) {
      if (error == net::error::operation_aborted || !acceptor.is_open()) return;
      if (!error && make_room()) {
        std::make_shared<Connection>(std::move(socket), shared)->start();
      } else if (!error) {
        beast::error_code ignored;
        socket.close(ignored);
      }
      accept();
    });
  }

  // At the cap, the connection that has waited longest for its request is closed; false when
  // every one is being answered, and the new one is to be closed instead.
  bool make_room() {
    std::size_t open = 0;
    Connection* oldest = nullptr;
    for (Connection* connection : shared.open) {
      if (connection->closed()) continue;  // its handler has yet to see it
      ++open;
      if (connection->waiting() && (oldest == nullptr || connection->since() < oldest->since()))
        oldest = connection;
    }
    if (open < shared.limits.max_connections) return true;
    if (oldest == nullptr) return false;
    oldest->close();
    return true;
  }

  Shared shared;  // first, so that it outlives the connections the context still holds
  net::io_context context{1};
  tcp::acceptor acceptor;
  std::thread thread;
  std::string url;
};

LiveServer::LiveServer(const std::string& listen, const SnapshotSlot& slot, ServerLimits limits)
    : impl_(std::make_unique<Impl>(slot, limits)) {
  net::ip::address address;
  unsigned short port = 0;
  if (!parse_listen(listen, address, port))
    throw BenchError(ExitStatus::kUsage, "--listen takes ADDR:PORT, not '" + listen + "'");
  beast::error_code error;
  const tcp::endpoint endpoint(address, port);
  impl_->acceptor.open(endpoint.protocol(), error);
  if (!error) impl_->acceptor.set_option(net::socket_base::reuse_address(true), error);
  if (!error) impl_->acceptor.bind(endpoint, error);
  if (!error) impl_->acceptor.listen(net::socket_base::max_listen_connections, error);
  if (error)
    throw BenchError(ExitStatus::kPort, "cannot listen at " + listen + ": " + error.message());
  const tcp::endpoint bound = impl_->acceptor.local_endpoint();
  const std::string host = bound.address().is_v6() ? "[" + bound.address().to_string() + "]"
                                                   : bound.address().to_string();
  impl_->url = "http://" + host + ":" + std::to_string(bound.port());
}

LiveServer::~LiveServer() { stop(); }

std::string LiveServer::url() const { return impl_->url; }

void LiveServer::start() {
  impl_->accept();
  // The thread is started with the stop signals blocked, so that they reach the run's thread.
  sigset_t stops, before;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, &before);
  impl_->thread = std::thread([this] {
    // Below the run's thread, so that on a small controller the rounds come first and the
    // clients wait (Linux gives each thread a niceness of its own).
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kServerNiceness);
    impl_->context.run();
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void LiveServer::stop() {
  if (!impl_->thread.joinable()) return;
  net::post(impl_->context, [this] {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    for (Connection* connection : impl_->shared.open) connection->close();
  });
  // The connections end as their handlers see the sockets closed; the loop is stopped anyway
  // soon after, so that a handler that is slow to come cannot hold the stop.
  const auto until = Clock::now() + std::chrono::milliseconds(100);
  while (!impl_->context.stopped() && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  impl_->context.stop();
  impl_->thread.join();
}

}  // namespace bench
