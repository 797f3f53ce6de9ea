// Reads a fuzzer's input front to back as the fields of one case. Past the end every field reads
// as zero (and byte runs come out short), so any input is a valid case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  uint8_t u8() { return empty() ? 0 : data_[pos_++]; }
  // Low byte first.
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  // Low byte first.
  int32_t i32() {
    uint32_t value = u16();
    value |= static_cast<uint32_t>(u16()) << 16;
    return static_cast<int32_t>(value);
  }
  // The next n bytes, or as many as are left.
  std::vector<uint8_t> bytes(size_t n) {
    const size_t take = n < size_ - pos_ ? n : size_ - pos_;
    std::vector<uint8_t> run(data_ + pos_, data_ + pos_ + take);
    pos_ += take;
    return run;
  }
  std::vector<uint8_t> rest() { return bytes(size_ - pos_); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Picks table[sel] for a selector byte inside the table; any other selector takes a raw 32-bit
// value from the input, so the fuzzer reaches every value while the table's stay one byte away.
template <size_t N>
int32_t pick(FuzzInput& in, const int32_t (&table)[N]) {
  const uint8_t sel = in.u8();
  return sel < N ? table[sel] : in.i32();
}
