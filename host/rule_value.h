// One threshold rule as the host's batch check takes it. Devices only count, pass on and empty
// these; the host fills them.
#pragma once

#include <string>

#include "host/host_api.h"

struct HOST_API rule_value {
  std::string key;   // signal key the rule watches
  float value = 0;   // value to compare against
  int level = 0;     // alarm level raised when the rule fires
};
