// Output files: replaced whole, and only when the tool may replace them.
//
// A file is replaced by writing a temporary file of a name of its own beside it and renaming
// that over it, so that a reader sees the old file or the new one, never half of one, and no
// other file (say, one already called "X.part") is touched on the way.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tools {

enum class Replaced {
  kDone,
  kWriteFailed,   // the temporary file could not be written (errno says why); it is removed
  kRenameFailed,  // it could not be renamed over path (errno says why); it is removed
};

// Writes all len bytes at fd, again after a signal; false (errno set) when a write failed or
// stopped short (a full disk: ENOSPC).
bool write_all(int fd, const void* bytes, std::size_t len);

// Writes text to a new temporary file beside path, then renames it to path.
Replaced replace_file(const std::string& path, const std::string& text);

// Tells a file of an output's own kind by its bytes (a scenario, an image...).
using OwnKind = std::function<bool(const std::string& bytes)>;

// Why path may not be written as an output, empty when it may: a missing path may; a regular
// file may when own_kind recognises its bytes, or when overwrite is given; a folder, a FIFO or
// a device never. The reason reads after the path: "is not a kar-sim scenario; it is left
// untouched (--overwrite replaces it)", with `kind` as given.
std::string output_problem(const std::string& path, const std::string& kind,
                           const OwnKind& own_kind, bool overwrite);

// True when a and b name one file: for files that exist, the same device and inode; for
// others, the same path once each folder is resolved.
bool same_file(const std::string& a, const std::string& b);

}  // namespace tools
