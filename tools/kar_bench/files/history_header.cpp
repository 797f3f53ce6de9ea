#include "tools/kar_bench/files/history_header.h"

#include <cstring>

#include "tools/kar_bench/ground/record_fields.h"
#include "tools/common/file_kinds.h"

namespace bench {

namespace {

constexpr std::size_t kMaxPort = 255;

void put16(std::vector<unsigned char>& out, unsigned value) {
  out.push_back(static_cast<unsigned char>(value & 0xFF));
  out.push_back(static_cast<unsigned char>(value >> 8 & 0xFF));
}

unsigned get16(const unsigned char* at) { return static_cast<unsigned>(at[0] | at[1] << 8); }

std::uint32_t get32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

std::vector<unsigned char> encode_history_header(const HistoryHeader& header) {
  const std::size_t port_len = std::min(header.port.size(), kMaxPort);
  std::vector<unsigned char> out(tools::kHistoryMagic,
                                 tools::kHistoryMagic + tools::kHistoryMagicSize);
  put16(out, kHistoryFormatVersion);
  put16(out, kRecordType);
  put16(out, kRecordSize);
  put16(out, static_cast<unsigned>(kHistoryHeaderFixed + port_len));
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<unsigned char>(header.device_id >> shift & 0xFF));
  out.push_back(static_cast<unsigned char>(header.address & 0xFF));
  out.push_back(static_cast<unsigned char>(port_len));
  out.insert(out.end(), header.port.begin(), header.port.begin() + port_len);
  return out;
}

std::size_t parse_history_header(const unsigned char* bytes, std::size_t len, HistoryHeader& out,
                                 std::string& error) {
  if (len < tools::kHistoryMagicSize ||
      std::memcmp(bytes, tools::kHistoryMagic, tools::kHistoryMagicSize) != 0) {
    error = "it does not start with the kar-bench history header (magic \"KARHIST\")";
    return 0;
  }
  if (len < kHistoryHeaderFixed) {
    error = "its header is cut short";
    return 0;
  }
  const unsigned version = get16(bytes + 8);
  if (version != kHistoryFormatVersion) {
    error = "it is of history format version " + std::to_string(version) +
            "; this kar-bench reads version " + std::to_string(kHistoryFormatVersion);
    return 0;
  }
  const unsigned type = get16(bytes + 10);
  const unsigned size = get16(bytes + 12);
  if (type != static_cast<unsigned>(kRecordType) || size != kRecordSize) {
    error = "it holds records of type " + std::to_string(type) + " and " + std::to_string(size) +
            " bytes, not type " + std::to_string(kRecordType) + " of " +
            std::to_string(kRecordSize) + " bytes";
    return 0;
  }
  const std::size_t header_size = get16(bytes + 14);
  const std::size_t port_len = bytes[21];
  if (header_size != kHistoryHeaderFixed + port_len || len < header_size) {
    error = "its header is damaged or cut short";
    return 0;
  }
  out.device_id = get32(bytes + 16);
  out.address = bytes[20];
  out.port.assign(reinterpret_cast<const char*>(bytes + kHistoryHeaderFixed), port_len);
  return header_size;
}

}  // namespace bench
