#include "tools/kar_bench/session/port_lock.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/kar_bench/ground/bench_error.h"

namespace bench {

namespace {

constexpr char kDefaultLockDir[] = "/var/lock";
constexpr int kTakeOverTries = 3;  // a stale lock that keeps coming back is another runner's

[[noreturn]] void held(const std::string& port, const std::string& by) {
  throw BenchError(ExitStatus::kPort, "port " + port + " is in use by " + by);
}

// The process id in a lock file (written as ten columns and a line end, or bare); 0 when
// there is none to read.
long holder_of(const std::string& file) {
  std::FILE* in = std::fopen(file.c_str(), "r");
  if (in == nullptr) return 0;
  long pid = 0;
  if (std::fscanf(in, "%ld", &pid) != 1) pid = 0;
  std::fclose(in);
  return pid;
}

bool alive(long pid) {
  return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

std::string lock_file_name(const std::string& port) {
  char* resolved = realpath(port.c_str(), nullptr);
  std::string name = resolved != nullptr ? resolved : port;
  std::free(resolved);
  if (name.rfind("/dev/", 0) == 0) {
    name = name.substr(5);
    for (char& c : name)
      if (c == '/') c = '_';
  } else if (name.find('/') != std::string::npos) {
    name = name.substr(name.rfind('/') + 1);
  }
  return "LCK.." + name;
}

std::string port_does_not_open(const std::string& port) {
  std::string message = "port " + port + " does not open";
  if (access(port.c_str(), R_OK | W_OK) == 0 || errno != EACCES) return message;
  message += ": permission denied. ";
  struct stat device {};
  const group* owner = stat(port.c_str(), &device) == 0 ? getgrgid(device.st_gid) : nullptr;
  const std::string name = owner != nullptr ? owner->gr_name : "";
  const bool group_may = (device.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  // Joining the device's group helps only where that group may read and write it, and
  // joining root is no advice to give.
  if (group_may && !name.empty() && name != "root")
    return message + (name == "dialout" ? "Serial ports are for the members of the group dialout"
                                        : "This port is for the members of the group " + name) +
           ": sudo usermod -aG " + name + " $USER, then log in again";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(device.st_mode & 07777));
  return message + "This port belongs to the group " + (name.empty() ? "unknown" : name) +
         " (mode " + mode + "): give it to the group dialout (sudo chgrp dialout " + port +
         " && sudo chmod g+rw " + port + ") and join that group (sudo usermod -aG dialout $USER, then log in again)";
}

PortLock::PortLock(const std::string& port, const std::string& lock_dir, std::string& note)
    : port_(port) {
  const char* from_env = std::getenv("KAR_LOCK_DIR");
  const std::string dir = !lock_dir.empty()                      ? lock_dir
                          : from_env != nullptr && *from_env != 0 ? from_env
                                                                  : kDefaultLockDir;
  const std::string file = dir + "/" + lock_file_name(port);
  const std::string partial = file + "." + std::to_string(getpid());
  char pid_text[16];
  std::snprintf(pid_text, sizeof pid_text, "%10ld\n", static_cast<long>(getpid()));
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, pid_text, std::strlen(pid_text)) < 0) {
    note = "no lock file in " + dir + " (" + std::strerror(errno) +
           "): only the lock on the device holds port " + port;
    if (fd >= 0) close(fd);
    unlink(partial.c_str());
  } else {
    close(fd);
    // link() puts the whole file in place or fails if one is there: no half-written lock.
    for (int tries = 0; lock_file_.empty() && tries < kTakeOverTries; ++tries) {
      if (link(partial.c_str(), file.c_str()) == 0) {
        lock_file_ = file;
        break;
      }
      if (errno != EEXIST) {
        note = "no lock file " + file + " (" + std::strerror(errno) +
               "): only the lock on the device holds port " + port;
        break;
      }
      const long pid = holder_of(file);
      if (alive(pid)) {
        unlink(partial.c_str());
        held(port, "process " + std::to_string(pid) + " (lock file " + file + ")");
      }
      unlink(file.c_str());  // stale: its process is gone
    }
    unlink(partial.c_str());
    if (lock_file_.empty() && note.empty()) held(port, "another runner (lock file " + file + ")");
  }
  try {
    relock_device();
  } catch (...) {
    if (!lock_file_.empty()) unlink(lock_file_.c_str());
    throw;
  }
}

PortLock::~PortLock() {
  if (device_fd_ >= 0) close(device_fd_);
  if (!lock_file_.empty()) unlink(lock_file_.c_str());
}

void PortLock::relock_device() {
  if (device_fd_ >= 0) close(device_fd_);
  device_fd_ = open(port_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (device_fd_ < 0) return;  // the port's own open says why
  if (flock(device_fd_, LOCK_EX | LOCK_NB) == 0) return;
  const int error = errno;
  close(device_fd_);
  device_fd_ = -1;
  if (error == EWOULDBLOCK) held(port_, "another process (it holds a lock on the device)");
}

std::unique_ptr<PortLock> hold_port(const std::string& port, const std::string& lock_dir) {
  std::string note;
  auto lock = std::make_unique<PortLock>(port, lock_dir, note);
  if (!note.empty()) std::fprintf(stderr, "kar-bench: %s\n", note.c_str());
  return lock;
}

}  // namespace bench
