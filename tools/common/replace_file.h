// A file replaced whole: the text goes to a temporary file beside it, which is then renamed
// over it, so that a reader sees the old file or the new one, never half of one.
#pragma once

#include <string>

namespace tools {

enum class Replaced {
  kDone,
  kWriteFailed,   // the temporary file could not be written (errno says why)
  kRenameFailed,  // it could not be renamed over path (errno says why)
};

// Writes text to temporary, then renames temporary to path.
Replaced replace_file(const std::string& path, const std::string& temporary,
                      const std::string& text);

}  // namespace tools
