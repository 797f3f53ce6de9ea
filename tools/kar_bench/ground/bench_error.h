// How kar-bench ends: the exit statuses of tools/common/exit_status.h.
#pragma once

#include <stdexcept>
#include <string>

#include "tools/common/exit_status.h"

namespace bench {

using tools::ExitStatus;

// A failure that ends kar-bench with the given status; what() is the message for the user.
class BenchError : public std::runtime_error {
 public:
  BenchError(ExitStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  ExitStatus status() const { return status_; }

 private:
  ExitStatus status_;
};

}  // namespace bench
