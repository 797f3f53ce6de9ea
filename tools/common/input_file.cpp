#include "tools/common/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tools {

FileKind file_kind(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return FileKind::kMissing;
  if (S_ISREG(st.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(st.st_mode)) return FileKind::kFolder;
  return FileKind::kOther;
}

std::string regular_file_problem(const std::string& path, bool missing_ok) {
  switch (file_kind(path)) {
    case FileKind::kRegular: return {};
    case FileKind::kMissing: return missing_ok ? std::string() : "does not exist";
    case FileKind::kFolder: return "is a folder, not a file";
    case FileKind::kOther: return "is not a regular file (a FIFO, a socket or a device)";
  }
  return {};
}

bool read_whole_file(const std::string& path, std::string& out, std::string& error) {
  error = regular_file_problem(path, false);
  if (!error.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (in) out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in || in.bad()) {
    error = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace tools
