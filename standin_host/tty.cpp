// Serial lines through termios.
#include "standin_host/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace standin {
namespace {

constexpr int kWriteStallMs = 2000;  // a line that takes no byte for this long has failed

struct Speed {
  int baud;
  speed_t code;
};
// This one table decides what speed_code accepts, what line_speeds_text prints and what line_speed
// can report, so a new speed needs an entry here only.
constexpr Speed kSpeeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},
                             {9600, B9600},   {19200, B19200}, {38400, B38400},
                             {57600, B57600}, {115200, B115200}};

// The termios code of baud, or B0 when the line cannot run at it.
speed_t speed_code(int baud) {
  for (const Speed& speed : kSpeeds)
    if (speed.baud == baud) return speed.code;
  // B0 can stand for "no such speed" because no entry in kSpeeds uses it.
  return B0;
}

}  // namespace

bool is_line_speed(int baud) { return speed_code(baud) != B0; }

std::string line_speeds_text() {
  std::string text;
  const std::size_t count = sizeof kSpeeds / sizeof kSpeeds[0];
  // The separator goes before each entry but the first, and the last gets " or ": with eight
  // speeds, i = 7 satisfies i + 1 == count.
  for (std::size_t i = 0; i < count; ++i)
    text += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::to_string(kSpeeds[i].baud);
  return text;
}

namespace {

void raw_8n1(termios& tio) {
  cfmakeraw(&tio);
  // cfmakeraw does not touch the stop bits or hardware flow control, so whatever the previous user
  // of the line set is cleared here.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
  // turns the receiver on.
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // With both at 0 a read returns at once, even with nothing to give. Waiting is therefore left to
  // poll in read_tty.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
}

// Closes fd when there is one, so open_tty can return straight from any failed step without
// leaking the descriptor.
int fail(const std::string& path, const char* what, int fd) {
  std::fprintf(stderr, "serial port %s: %s\n", path.c_str(), what);
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace

int open_tty(const std::string& path, int baud) {
  const speed_t speed = speed_code(baud);
  if (speed == B0) {
    const std::string what = "unsupported speed " + std::to_string(baud);
    return fail(path, what.c_str(), -1);
  }
  // O_NONBLOCK keeps open from waiting for a carrier and stays set for later reads and writes;
  // O_NOCTTY keeps the line from becoming the controlling terminal.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const std::string what = std::string("cannot open: ") + std::strerror(errno);
    return fail(path, what.c_str(), -1);
  }
  termios tio{};
  if (!isatty(fd) || tcgetattr(fd, &tio) != 0) return fail(path, "not a serial device", fd);
  raw_8n1(tio);
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0 ||
      tcsetattr(fd, TCSANOW, &tio) != 0) {
    // The text is built before fail runs, since printing or closing there could change errno.
    const std::string what = std::string("cannot set 8N1 raw mode: ") + std::strerror(errno);
    return fail(path, what.c_str(), fd);
  }
  tcflush(fd, TCIOFLUSH);  // bytes from before we owned the line are no replies of ours
  return fd;
}

int make_raw(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return -1;
  raw_8n1(tio);
  return tcsetattr(fd, TCSANOW, &tio);
}

int set_speed(int fd, int baud) {
  termios tio{};
  const speed_t speed = speed_code(baud);
  if (speed == B0) {
    // No system call has failed at this point, so errno must be set by hand for the caller.
    errno = EINVAL;
    return -1;
  }
  if (tcgetattr(fd, &tio) != 0 || cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0)
    return -1;
  return tcsetattr(fd, TCSANOW, &tio);
}

int line_speed(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return 0;
  const speed_t code = cfgetospeed(&tio);
  for (const Speed& speed : kSpeeds)
    if (speed.code == code) return speed.baud;
  return 0;
}

int discard_input(int fd) { return tcflush(fd, TCIFLUSH); }

int read_tty(int fd, unsigned char* buf, std::size_t cap, int wait_ms) {
  pollfd watch{fd, POLLIN, 0};
  const int ready = poll(&watch, 1, wait_ms);
  // A signal during the wait counts as "nothing came", so a caller may get 0 before wait_ms has
  // passed.
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  if ((watch.revents & POLLNVAL) != 0) {
    errno = EBADF;
    return -1;
  }
  // POLLHUP and POLLERR are not tested above: the read itself tells, and it still delivers bytes
  // that arrived before a hang-up.
  const ssize_t got = read(fd, buf, cap);
  if (got > 0) return static_cast<int>(got);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  if (got == 0) errno = EIO;  // readable yet empty: the other end hung up
  return -1;
}

int write_tty(int fd, const unsigned char* data, std::size_t len) {
  std::size_t done = 0;
  while (done < len) {
    // A write may take only part of the data: if 5 of 8 bytes go out, done is 5 and the next write
    // offers the last 3.
    const ssize_t put = write(fd, data + done, len - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) return -1;
    pollfd watch{fd, POLLOUT, 0};
    // The limit applies to each wait and not to the whole transfer, so a long message on a slow
    // line may take longer than kWriteStallMs.
    const int ready = poll(&watch, 1, kWriteStallMs);
    if (ready == 0) errno = ETIMEDOUT;
    if (ready <= 0 || (watch.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      if (ready > 0) errno = EIO;
      return -1;
    }
  }
  return static_cast<int>(len);
}

}  // namespace standin
