#include "tools/common/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "tools/common/input_file.h"

namespace tools {

namespace {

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

}  // namespace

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
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return Replaced::kWriteFailed;
  const mode_t mask = umask(0);  // the mode a file made by open() would have
  umask(mask);
  const bool written = write_all(fd, text.data(), text.size()) && fchmod(fd, 0666 & ~mask) == 0;
  int saved = errno;
  const bool closed = close(fd) == 0;
  if (written && !closed) saved = errno;
  if (!written || !closed) {
    unlink(temporary.c_str());
    errno = saved;
    return Replaced::kWriteFailed;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    saved = errno;
    unlink(temporary.c_str());
    errno = saved;
    return Replaced::kRenameFailed;
  }
  return Replaced::kDone;
}

std::string output_problem(const std::string& path, const std::string& kind,
                           const OwnKind& own_kind, bool overwrite) {
  switch (file_kind(path)) {
    case FileKind::kMissing: return {};
    case FileKind::kFolder:
    case FileKind::kOther: return regular_file_problem(path, true);
    case FileKind::kRegular: break;
  }
  if (overwrite) return {};
  std::string bytes;
  std::string why;
  if (read_whole_file(path, bytes, why) && own_kind(bytes)) return {};
  return "is not " + kind + "; it is left untouched (--overwrite replaces it)";
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return resolved(a) == resolved(b);
}

}  // namespace tools
