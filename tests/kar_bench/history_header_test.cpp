// The head of a history file: what it is written as, and what is refused when read.
#include "tools/kar_bench/files/history_header.h"

#include <gtest/gtest.h>

namespace bench {
namespace {

TEST(HistoryHeader, IsReadBackAsWritten) {
  const HistoryHeader unit{0xA1B2C3D4u, 0x7F, "/dev/serial/by-id/usb-adapter-port0"};
  const std::vector<unsigned char> bytes = encode_history_header(unit);
  ASSERT_EQ(bytes.size(), 22 + unit.port.size());
  // magic, version 1, type 5167 = 0x142F, size 95, header size, device id: little-endian
  const std::vector<unsigned char> fixed = {'K', 'A', 'R', 'H', 'I', 'S', 'T', 0, 1, 0, 0x2F, 0x14,
                                            95, 0, static_cast<unsigned char>(bytes.size()), 0,
                                            0xD4, 0xC3, 0xB2, 0xA1, 0x7F,
                                            static_cast<unsigned char>(unit.port.size())};
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 22), fixed);
  HistoryHeader read;
  std::string why;
  EXPECT_EQ(parse_history_header(bytes.data(), bytes.size(), read, why), bytes.size()) << why;
  EXPECT_EQ(read.device_id, unit.device_id);
  EXPECT_EQ(read.address, unit.address);
  EXPECT_EQ(read.port, unit.port);
}

TEST(HistoryHeader, APortLongerThanItsFieldIsCut) {
  const std::vector<unsigned char> bytes = encode_history_header({1, 1, std::string(300, 'p')});
  HistoryHeader read;
  std::string why;
  EXPECT_EQ(parse_history_header(bytes.data(), bytes.size(), read, why), 22u + 255u);
  EXPECT_EQ(read.port, std::string(255, 'p'));
}

struct Damage {
  const char* what;
  std::size_t at;       // the byte changed
  unsigned char value;  // its new value
  const char* why;
};

const Damage kDamage[] = {
    {"another magic", 0, 'k', "does not start with the kar-bench history header"},
    {"a later format version", 8, 2, "history format version 2"},
    {"another record type", 10, 0x30, "records of type 5168 and 95 bytes"},
    {"another record size", 12, 96, "records of type 5167 and 96 bytes"},
    {"a header size that disagrees with the port", 14, 40, "damaged or cut short"},
};

TEST(HistoryHeader, AnythingElseIsRefusedWithTheReason) {
  const std::vector<unsigned char> good = encode_history_header({1, 1, "/dev/ttyUSB0"});
  for (const Damage& d : kDamage) {
    std::vector<unsigned char> bytes = good;
    bytes[d.at] = d.value;
    HistoryHeader read;
    std::string why;
    EXPECT_EQ(parse_history_header(bytes.data(), bytes.size(), read, why), 0u) << d.what;
    EXPECT_NE(why.find(d.why), std::string::npos) << d.what << ": " << why;
  }
  for (std::size_t len : {std::size_t{0}, std::size_t{7}, std::size_t{21}, good.size() - 1}) {
    HistoryHeader read;
    std::string why;
    EXPECT_EQ(parse_history_header(good.data(), len, read, why), 0u) << "cut to " << len;
  }
}

}  // namespace
}  // namespace bench
