// A serial port held by one runner at a time, in the way of serial tools: a lock file
// LCK..<device> holding the holder's process id in the lock folder (a stale one, of a process
// that is gone, is taken over), and an advisory lock on the device itself, which also stops a
// program that knows no lock files. Root ignores TIOCEXCL, so neither relies on it.
#pragma once

#include <memory>
#include <string>

namespace bench {

class PortLock {
 public:
  // Takes the port. lock_dir empty: $KAR_LOCK_DIR, else /var/lock. Throws BenchError(kPort)
  // naming the holder's process id when another process holds the port. A lock folder that
  // cannot be written leaves the device lock alone; note then says why.
  PortLock(const std::string& port, const std::string& lock_dir, std::string& note);
  ~PortLock();  // gives the port back: the lock file goes, the device lock with it
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // Locks the device again after the port was opened anew (an adapter put back is a new
  // device). Throws as the constructor does.
  void relock_device();
  // The lock file, empty when none could be made.
  const std::string& lock_file() const { return lock_file_; }

 private:
  std::string port_;
  std::string lock_file_;
  int device_fd_ = -1;
};

// Takes the port for a command, as every command does: a note that no lock file could be made
// (only the device lock holds the port) goes to stderr, where kar-bench's warnings go, so that
// stdout keeps the command's output alone. Throws as PortLock does.
std::unique_ptr<PortLock> hold_port(const std::string& port, const std::string& lock_dir);

// The lock file's name for port: LCK.. and the path of the device that port resolves to
// (links followed, so that /dev/serial/by-id/... and /dev/ttyUSB0 share one lock) below /dev
// with '/' as '_' ("/dev/ttyUSB0" gives "LCK..ttyUSB0", "/dev/pts/3" "LCK..pts_3"), else its
// file name. A port that does not resolve is named as given.
std::string lock_file_name(const std::string& port);

// The message for a port that does not open: "port PATH does not open", and for one the user
// may not open, how to be let in (the group dialout).
std::string port_does_not_open(const std::string& port);

}  // namespace bench
