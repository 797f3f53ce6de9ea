#include "tools/kar_bench/views/rtn_names.h"

#include "tools/common/hex_text.h"

namespace bench {

namespace {

// The return codes YD/T 1363.3 defines; 0x80 to 0xEF are the equipment's own.
struct RtnName {
  int rtn;
  const char* meaning;
};
constexpr RtnName kRtnNames[] = {
    {0x00, "normal"},
    {0x01, "VER error"},
    {0x02, "CHKSUM error"},
    {0x03, "LCHKSUM error"},
    {0x04, "CID2 invalid"},
    {0x05, "command format error"},
    {0x06, "data invalid"},
};

std::string hex2(int value) { return tools::hex_byte(static_cast<unsigned char>(value)); }

}  // namespace

std::string rtn_text(int rtn) {
  for (const RtnName& name : kRtnNames)
    if (name.rtn == rtn) return hex2(rtn) + " (" + name.meaning + ")";
  if (rtn >= 0x80 && rtn <= 0xEF) return hex2(rtn) + " (the unit's own code)";
  return hex2(rtn) + " (undefined)";
}

}  // namespace bench
