#include "tests/e2e/keeping_unit.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace {

// "~" VER ADR CID1 CID2 ...: the characters of CID2 in a request.
constexpr std::size_t kCid2At = 7;
constexpr std::size_t kHeadChars = 9;  // SOI, VER, ADR, CID1, CID2

void raw(int fd) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return;
  cfmakeraw(&mode);
  tcsetattr(fd, TCSANOW, &mode);
}

// RTN 0, no INFO, to the request whose first characters are request: its VER, ADR and CID1, a
// LENGTH of 0 and the checksum of every character between SOI and CHKSUM.
std::string acknowledgement(const std::string& request) {
  std::string frame = request.substr(0, kCid2At) + "00" + "0000";
  unsigned sum = 0;
  for (std::size_t i = 1; i < frame.size(); ++i) sum += static_cast<unsigned char>(frame[i]);
  char check[8];
  std::snprintf(check, sizeof check, "%04X", (~sum + 1) & 0xFFFF);
  return frame + check + "\r";
}

void write_all(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

KeepingUnit::KeepingUnit(const std::string& unit_port, const std::string& noise)
    : noise_(noise) {
  char name[128];
  unit_ = open(unit_port.c_str(), O_RDWR | O_NOCTTY);
  if (unit_ < 0 || openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
  raw(unit_);
  raw(master_);
  path_ = name;
  relaying_ = std::thread([this] { relay(); });
}

KeepingUnit::~KeepingUnit() {
  stop_ = true;
  if (relaying_.joinable()) relaying_.join();
  for (const int fd : {master_, slave_, unit_})
    if (fd >= 0) close(fd);
}

void KeepingUnit::relay() {
  std::string pending;  // of a request from the host, up to its EOI
  while (!stop_) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {unit_, POLLIN, 0}};
    if (poll(fds, 2, 20) <= 0) continue;
    char bytes[512];
    if (fds[1].revents & POLLIN) {
      const ssize_t n = read(unit_, bytes, sizeof bytes);
      if (n > 0) write_all(master_, std::string(bytes, static_cast<std::size_t>(n)));
    }
    if (!(fds[0].revents & POLLIN)) continue;
    const ssize_t n = read(master_, bytes, sizeof bytes);
    if (n <= 0) continue;
    pending.append(bytes, static_cast<std::size_t>(n));
    for (std::size_t end = pending.find('\r'); end != std::string::npos; end = pending.find('\r')) {
      const std::string frame = pending.substr(0, end + 1);
      pending.erase(0, end + 1);
      if (frame.size() > kHeadChars && frame[0] == '~' && frame.compare(kCid2At, 2, "49") == 0) {
        write_all(master_, acknowledgement(frame));
        ++acknowledged_;
      } else {
        write_all(master_, noise_);
        write_all(unit_, frame);
      }
    }
  }
}
