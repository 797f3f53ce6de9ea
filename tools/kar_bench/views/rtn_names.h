// The return codes (RTN) of a reply, named as YD/T 1363.3 names them.
#pragma once

#include <string>

namespace bench {

// "0x06 (data invalid)": an RTN with its meaning in YD/T 1363.3.
std::string rtn_text(int rtn);

}  // namespace bench
