#include "tools/common/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/common/file_kinds.h"
#include "tools/common/input_file.h"

namespace tools {

namespace {

constexpr std::size_t kHeadBytes = 65536;
constexpr int kMostBesideNames = 1000;

// path with its folder resolved: "a/../b/f" as "/abs/b/f"; as given when the folder is not
// there.
std::string resolved(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char real[PATH_MAX];
  if (realpath(folder.c_str(), real) == nullptr) return path;
  return std::string(real) + "/" + name;
}

// Reads up to kHeadBytes of the file at path into head; false (errno set) when it cannot.
bool read_head(const std::string& path, std::string& head) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  head.resize(kHeadBytes);
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = read(fd, &head[got], head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      close(fd);
      errno = saved;
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  head.resize(got);
  return true;
}

// Why no file can be made beside path, empty when one can: a read-only folder is found before
// the run does anything, not when its output is written.
std::string folder_problem(const std::string& path) {
  std::string probe = path + ".XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) return std::string("cannot be written: ") + std::strerror(errno);
  close(fd);
  unlink(probe.c_str());
  return {};
}

// Writes text to a new file of a name of its own beside path, with the mode a file made by
// open() would have; false (errno set, nothing left) when it cannot.
bool write_temporary(const std::string& path, const std::string& text, std::string& temporary) {
  temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  const mode_t mask = umask(0);
  umask(mask);
  const bool written = write_all(fd, text.data(), text.size()) && fchmod(fd, 0666 & ~mask) == 0;
  int saved = errno;
  const bool closed = close(fd) == 0;
  if (written && !closed) saved = errno;
  if (written && closed) return true;
  unlink(temporary.c_str());
  errno = saved;
  return false;
}

}  // namespace

std::string write_failure_words(const std::string& path, int error) {
  const std::string::size_type slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".")
                       : slash == 0               ? std::string("/")
                                                  : path.substr(0, slash);
  if (char* whole = realpath(folder.c_str(), nullptr)) {  // the folder by its whole name
    folder = whole;
    std::free(whole);
  }
  const std::string system = std::strerror(error);
  switch (error) {
    case ENOSPC:
    case EDQUOT: return "the disk holding " + folder + " is full (" + system + ")";
    case EROFS: return "the disk holding " + folder + " is read-only (" + system + ")";
    case EFBIG: return "the file has grown to its size limit (" + system + ")";
    case EIO: return "the disk holding " + folder + " failed to write (" + system + ")";
    default: return system;
  }
}

bool write_all(int fd, const void* bytes, std::size_t len) {
  const char* at = static_cast<const char*>(bytes);
  while (len > 0) {
    const ssize_t put = write(fd, at, len);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    at += put;
    len -= static_cast<std::size_t>(put);
  }
  return true;
}

Replaced replace_file(const std::string& path, const std::string& text) {
  std::string temporary;
  if (!write_temporary(path, text, temporary)) return Replaced::kWriteFailed;
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    return Replaced::kRenameFailed;
  }
  return Replaced::kDone;
}

std::string write_beside(const std::string& path, const std::string& tag,
                         const std::string& text) {
  std::string temporary;
  if (!write_temporary(path, text, temporary)) return {};
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0 &&
                             (slash == std::string::npos || dot > slash + 1);
  const std::string stem = has_extension ? path.substr(0, dot) : path;
  const std::string extension = has_extension ? path.substr(dot) : "";
  for (int n = 1; n <= kMostBesideNames; ++n) {
    const std::string name =
        stem + "." + tag + (n == 1 ? "" : "-" + std::to_string(n)) + extension;
    if (link(temporary.c_str(), name.c_str()) == 0) {
      unlink(temporary.c_str());
      return name;
    }
    if (errno != EEXIST) break;
  }
  const int saved = errno;
  unlink(temporary.c_str());
  errno = saved;
  return {};
}

std::string output_problem(const std::string& path, const std::string& kind,
                           const OwnKind& own_kind, bool overwrite, const std::string& advice) {
  switch (file_kind(path)) {
    case FileKind::kMissing: return folder_problem(path);
    case FileKind::kFolder:
    case FileKind::kOther: return regular_file_problem(path, true);
    case FileKind::kRegular: break;
  }
  std::string head;
  if (!read_head(path, head)) return std::string("cannot be read: ") + std::strerror(errno);
  const std::string is = "is " + what_file_is(head) + ", not " + kind + "; it is left untouched ";
  if (is_history(head)) return is + "(a history is never replaced: remove it or name another file)";
  std::string bytes;
  std::string why;
  if (!read_whole_file(path, bytes, why)) return why;
  if (own_kind(bytes)) return folder_problem(path);
  if (!overwrite) return is + "(" + (advice.empty() ? "" : advice + "; ") + "--overwrite replaces it)";
  return folder_problem(path);
}

const RunInput* input_named(const std::string& output, const std::vector<RunInput>& inputs) {
  for (const RunInput& input : inputs)
    if (!input.path.empty() && same_file(output, input.path)) return &input;
  return nullptr;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return resolved(a) == resolved(b);
}

UnnamedFiles::~UnnamedFiles() {
  for (const int fd : fds_) close(fd);
}

std::string UnnamedFiles::make() {
  std::string name = beside_ + ".XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) return {};
  unlink(name.c_str());
  fds_.push_back(fd);
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace tools
