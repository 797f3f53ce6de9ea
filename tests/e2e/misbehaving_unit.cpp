#include "tests/e2e/misbehaving_unit.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kCharMs = 10 * 1000.0 / 9600;  // one character at 9600 baud, 8N1
constexpr int kTurnaroundMs = 5;
constexpr unsigned char kAddress = 1;

std::string hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// A frame as YD/T 1363.3 has it: LENGTH's LCHKSUM the two's complement of the sum of LENID's
// nibbles, CHKSUM that of the sum of the characters between SOI and CHKSUM.
std::string frame(unsigned adr, unsigned cid1, unsigned rtn, const std::vector<unsigned>& info,
                  int length_off = 0) {
  std::string body = hex(0x21, 2) + hex(adr, 2) + hex(cid1, 2) + hex(rtn, 2);
  const unsigned lenid = static_cast<unsigned>(static_cast<int>(2 * info.size()) + length_off);
  const unsigned nibbles = (lenid & 0xF) + (lenid >> 4 & 0xF) + (lenid >> 8 & 0xF);
  body += hex(((16 - nibbles % 16) % 16) << 12 | lenid, 4);
  for (unsigned byte : info) body += hex(byte, 2);
  unsigned sum = 0;
  for (char c : body) sum += static_cast<unsigned char>(c);
  return "~" + body + hex((0x10000 - sum % 0x10000) % 0x10000, 4) + "\r";
}

// The INFO bytes the plug-in takes for each poll request: 0x42 exactly 30, the others more than
// 18, 11, 12 and 10; values that tell the groups apart.
std::vector<unsigned> info_of(int cid2) {
  std::size_t size = 0;
  unsigned first = 0;
  switch (cid2) {
    case 0x42: size = 30, first = 0x10; break;
    case 0x43: size = 19, first = 0x00; break;
    case 0x47: size = 12, first = 0x01; break;
    case 0x82: size = 13, first = 0x00; break;
    case 0x85: size = 11, first = 0x00; break;
    default: return {};  // a control's acknowledgement
  }
  std::vector<unsigned> info;
  for (std::size_t i = 0; i < size; ++i)
    info.push_back(cid2 == 0x42 || cid2 == 0x47 ? (first + 3 * i) & 0xFF : (i % 3 == 0 ? 1 : 0));
  return info;
}

}  // namespace

MisbehavingUnit::MisbehavingUnit(std::vector<Misbehaviour> faults) : faults_(std::move(faults)) {
  char name[128];
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
  termios tio{};
  tcgetattr(slave_, &tio);
  cfmakeraw(&tio);
  tcsetattr(slave_, TCSANOW, &tio);
  path_ = name;
  thread_ = std::thread([this] { serve(); });
}

MisbehavingUnit::~MisbehavingUnit() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

void MisbehavingUnit::serve() {
  std::string in;
  while (!stop_) {
    pollfd watch{master_, POLLIN, 0};
    if (poll(&watch, 1, 20) <= 0) continue;
    char buf[256];
    const ssize_t got = read(master_, buf, sizeof buf);
    if (got <= 0) continue;
    in.append(buf, static_cast<std::size_t>(got));
    for (std::size_t end; (end = in.find('\r')) != std::string::npos;) {
      const std::size_t start = in.rfind('~', end);
      const std::string request = start == std::string::npos ? "" : in.substr(start, end - start + 1);
      in.erase(0, end + 1);
      if (request.size() < 18 || std::stoul(request.substr(3, 2), nullptr, 16) != kAddress) continue;
      const int cid2 = static_cast<int>(std::stoul(request.substr(7, 2), nullptr, 16));
      if (cid2 == 0x42) ++round_;
      answer(cid2, request);
    }
  }
}

void MisbehavingUnit::answer(int cid2, const std::string& request) {
  const Misbehaviour* fault = nullptr;
  for (const Misbehaviour& f : faults_)
    if (f.cid2 == cid2 && (f.rounds.empty() || f.rounds.count(round_) != 0)) fault = &f;
  const std::vector<unsigned> info = info_of(cid2);
  std::string reply = frame(kAddress, 0x60, 0, info);
  std::this_thread::sleep_for(std::chrono::milliseconds(kTurnaroundMs));
  if (fault == nullptr) {
    send_paced(reply);
    return;
  }
  switch (fault->kind) {
    case Misbehaviour::kLate:
      std::this_thread::sleep_for(std::chrono::milliseconds(fault->ms));
      break;
    case Misbehaviour::kTwice:
      send_paced(reply);
      std::this_thread::sleep_for(std::chrono::milliseconds(fault->ms));
      break;
    case Misbehaviour::kCut: reply.resize(static_cast<std::size_t>(fault->chars)); break;
    case Misbehaviour::kLengthOff: reply = frame(kAddress, 0x60, 0, info, fault->chars); break;
    case Misbehaviour::kNoise: send_paced(std::string("\x00\xFF noise\n", 9)); break;
    case Misbehaviour::kSplit: {
      const std::size_t third = reply.size() / 3;
      for (int piece = 0; piece < 2; ++piece) {
        send_paced(reply.substr(0, third));
        reply.erase(0, third);
        std::this_thread::sleep_for(std::chrono::milliseconds(fault->ms));
      }
      break;
    }
    case Misbehaviour::kEcho: send_paced(request); break;
    case Misbehaviour::kOtherAddress: reply = frame(kAddress + 1, 0x60, 0, info); break;
    case Misbehaviour::kOtherCid1: reply = frame(kAddress, 0x61, 0, info); break;
    case Misbehaviour::kBadChecksum:
      reply[13] = reply[13] == '0' ? '1' : '0';
      break;
    case Misbehaviour::kRefuse: reply = frame(kAddress, 0x60, 0x06, {}); break;
  }
  send_paced(reply);
}

void MisbehavingUnit::send_paced(const std::string& text) {
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < text.size() && !stop_; ++i) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(
                                              static_cast<long>((i + 1) * kCharMs * 1000)));
    if (write(master_, &text[i], 1) != 1) return;
  }
}
