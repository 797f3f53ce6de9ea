// kar-bench live's HTTP server against clients as they come: the answers it gives, and hostile
// ones (stalled, idle by the hundred, a head of a megabyte, malformed) refused or closed while
// / and /metrics still answer within a second, and a stop at once whatever they do.
#include "tools/kar_bench/live/live_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

class Client {
 public:
  explicit Client(const std::string& url) {
    const std::size_t colon = url.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(std::stoi(url.substr(colon + 1))));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { close(fd_); }
  bool connected() const { return connected_; }
  // Sends what it can of text; false once the peer closed.
  bool send_text(const std::string& text) {
    for (std::size_t sent = 0; sent < text.size();) {
      const ssize_t n = send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Everything until the peer closes or `ms` pass.
  std::string receive(int ms) {
    std::string got;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) return got;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        return got;
      }
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

std::string get(const std::string& url, const std::string& path, int ms = 1000) {
  Client client(url);
  if (!client.connected()) return "";
  client.send_text("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  return client.receive(ms);
}

class Served : public ::testing::Test {
 protected:
  Served() {
    auto snapshot = std::make_shared<LiveSnapshot>();
    snapshot->fields = std::make_shared<const std::vector<MetricField>>();
    snapshot->port = "/dev/ttyX";
    snapshot->units.push_back(LiveUnit{});
    slot_.publish(snapshot);
    ServerLimits limits;
    limits.max_connections = 16;
    limits.request_time = std::chrono::milliseconds(3000);
    server_ = std::make_unique<LiveServer>("127.0.0.1:0", slot_, limits);
    server_->start();
    url_ = server_->url();
  }
  SnapshotSlot slot_;
  std::unique_ptr<LiveServer> server_;
  std::string url_;
};

TEST_F(Served, AnswersThePageTheStateAndTheMetricsAndNothingElse) {
  struct Case {
    std::string request, status, has;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200", "Content-Security-Policy"},
      {"GET /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200", "kar_unit_answering{address=\"1\"} 0"},
      {"GET /state.json?x=1 HTTP/1.0\r\n\r\n", "HTTP/1.0 200", "\"port\":\"/dev/ttyX\""},
      {"HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200", "version=0.0.4"},
      {"POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405", "Allow: GET, HEAD"},
      {"DELETE / HTTP/1.1\r\n\r\n", "HTTP/1.1 405", "read-only"},
      {"GET /etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404", "not found"},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 400", ""},
      {"hello there\r\n\r\n", "HTTP/1.1 400", ""},
      {"GET / HTTP/1.1\r\nBad Header\r\n\r\n", "HTTP/1.1 400", ""},
  };
  for (const Case& c : cases) {
    Client client(url_);
    ASSERT_TRUE(client.connected());
    client.send_text(c.request);
    const std::string reply = client.receive(500);
    EXPECT_EQ(reply.rfind(c.status, 0), 0u) << c.request << "\n" << reply.substr(0, 200);
    EXPECT_NE(reply.find(c.has), std::string::npos) << c.request << "\n" << reply.substr(0, 400);
  }
}

TEST_F(Served, AHeadOfAMegabyteIsRefusedAndTheConnectionClosed) {
  Client client(url_);
  client.send_text("GET / HTTP/1.1\r\nX-Long: ");
  client.send_text(std::string(1 << 20, 'a'));  // refused before it is all sent: that is fine
  const std::string reply = client.receive(2000);
  EXPECT_EQ(reply.rfind("HTTP/1.1 431", 0), 0u) << reply.substr(0, 200);
  EXPECT_TRUE(client.closed());
}

TEST_F(Served, StalledAndIdleClientsBeyondTheCapGiveWayAndThePagesStillAnswer) {
  std::vector<std::unique_ptr<Client>> hostile;
  for (int i = 0; i < 100; ++i) hostile.push_back(std::make_unique<Client>(url_));  // idle
  for (int i = 0; i < 5; ++i) {
    hostile.push_back(std::make_unique<Client>(url_));
    hostile.back()->send_text("GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: ");  // stalled
  }
  for (const char* path : {"/", "/metrics"}) {
    const auto asked = Clock::now();
    const std::string reply = get(url_, path);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << path;
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1)) << path;
  }
  // The server held no more than its cap: most of the idle ones were closed.
  std::size_t closed = 0;
  for (auto& client : hostile) {
    client->receive(20);
    closed += client->closed();
  }
  EXPECT_GE(closed, hostile.size() - 16);
  const auto stopping = Clock::now();
  server_->stop();
  EXPECT_LT(Clock::now() - stopping, std::chrono::milliseconds(300));
}

TEST_F(Served, ARequestThatTakesLongerThanItsTimeIsClosed) {
  Client client(url_);
  client.send_text("GET / HTTP/1.1\r\n");
  const auto start = Clock::now();
  client.receive(5000);
  EXPECT_TRUE(client.closed());
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(4500));
}

TEST(LiveListen, TakesAnAddressAndAPort) {
  for (const char* good : {"127.0.0.1:18363", "0.0.0.0:0", "[::1]:8080", "[::]:65535"})
    EXPECT_EQ(listen_problem(good), "") << good;
  for (const char* bad : {"", "127.0.0.1", ":80", "localhost:80", "::1:80", "1.2.3.4:65536",
                          "1.2.3.4:-1", "1.2.3.4:x"})
    EXPECT_NE(listen_problem(bad), "") << bad;
}

}  // namespace
}  // namespace bench
