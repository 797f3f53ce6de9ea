#include "tools/common/replace_file.h"

#include <cstdio>
#include <fstream>

namespace tools {

Replaced replace_file(const std::string& path, const std::string& temporary,
                      const std::string& text) {
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << text;
    if (!out.flush()) return Replaced::kWriteFailed;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return Replaced::kRenameFailed;
  return Replaced::kDone;
}

}  // namespace tools
