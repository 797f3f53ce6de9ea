// YD/T 1363.3 frames; the frame is drawn in yd1363_frame.h.
#include "yd1363_line/yd1363_frame.h"

#include <algorithm>

namespace yd1363 {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::size_t kLengthAt = 9;  // first LENGTH character: SOI + VER ADR CID1 CID2
constexpr std::size_t kInfoAt = 1 + kHeaderChars;
constexpr unsigned kNibbleMask = 0xF;

// The value of an upper-case hex digit, or -1.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void put_hex(std::string& out, unsigned value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out.push_back(kHexDigits[(value >> shift) & kNibbleMask]);
}

// The value of `digits` hex characters at text[at]; the caller has checked they are hex.
unsigned get_hex(const std::string& text, std::size_t at, int digits) {
  unsigned value = 0;
  for (int i = 0; i < digits; ++i)
    value = (value << 4) | static_cast<unsigned>(hex_value(text[at + i]));
  return value;
}

}  // namespace

const char* status_name(Status status) {
  switch (status) {
    case Status::kGood: return "good";
    case Status::kBadForm: return "bad form";
    case Status::kBadLengthChecksum: return "bad LCHKSUM";
    case Status::kBadChecksum: return "bad CHKSUM";
    case Status::kTooLong: return "too long";
    case Status::kLengthMismatch: return "LENGTH mismatch";
    case Status::kCutShort: return "cut short";
  }
  return "?";
}

unsigned length_checksum(unsigned lenid) {
  const unsigned sum = (lenid & kNibbleMask) + ((lenid >> 4) & kNibbleMask) +
                       ((lenid >> 8) & kNibbleMask);
  return (~sum + 1) & kNibbleMask;
}

unsigned frame_checksum(const char* chars, std::size_t len) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < len; ++i) sum += static_cast<unsigned char>(chars[i]);
  return (~sum + 1) & 0xFFFF;
}

std::string encode(const Frame& frame) {
  if (frame.info.size() > kMaxInfoBytes) return {};
  const unsigned lenid = static_cast<unsigned>(2 * frame.info.size());
  std::string wire;
  wire.reserve(kFrameOverheadChars + lenid);
  wire.push_back(kSoi);
  for (unsigned char field : {frame.ver, frame.adr, frame.cid1, frame.cid2}) put_hex(wire, field, 2);
  put_hex(wire, length_checksum(lenid) << 12 | lenid, 4);
  for (unsigned char byte : frame.info) put_hex(wire, byte, 2);
  put_hex(wire, frame_checksum(wire.data() + 1, wire.size() - 1), 4);
  wire.push_back(kEoi);
  return wire;
}

Status decode(const std::string& wire, Frame& out) {
  out.info.clear();
  if (wire.size() < kFrameOverheadChars || wire.front() != kSoi || wire.back() != kEoi)
    return Status::kBadForm;
  const std::size_t body_end = wire.size() - 1;
  if (!std::all_of(wire.begin() + 1, wire.begin() + body_end,
                   [](char c) { return hex_value(c) >= 0; }))
    return Status::kBadForm;
  out.ver = static_cast<unsigned char>(get_hex(wire, 1, 2));
  out.adr = static_cast<unsigned char>(get_hex(wire, 3, 2));
  out.cid1 = static_cast<unsigned char>(get_hex(wire, 5, 2));
  out.cid2 = static_cast<unsigned char>(get_hex(wire, 7, 2));
  const unsigned length = get_hex(wire, kLengthAt, 4);
  const unsigned lenid = length & kLenidMask;
  if (length >> 12 != length_checksum(lenid)) return Status::kBadLengthChecksum;
  if (wire.size() != kFrameOverheadChars + lenid) return Status::kLengthMismatch;
  if (lenid % 2 != 0) return Status::kBadForm;
  for (std::size_t at = kInfoAt; at < kInfoAt + lenid; at += 2)
    out.info.push_back(static_cast<unsigned char>(get_hex(wire, at, 2)));
  const std::size_t checksum_at = kInfoAt + lenid;
  if (get_hex(wire, checksum_at, 4) != frame_checksum(wire.data() + 1, checksum_at - 1))
    return Status::kBadChecksum;
  return Status::kGood;
}

Scanner::Scanner(std::size_t max_frame_chars)
    : max_chars_(std::max(max_frame_chars, kFrameOverheadChars)) {}

std::size_t Scanner::feed(const unsigned char* data, std::size_t len,
                          std::vector<Scanned>& found) {
  const std::size_t before = found.size();
  for (std::size_t i = 0; i < len; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == kSoi) {
      if (in_frame_) finish(Status::kBadForm, found);
      in_frame_ = true;
      partial_.assign(1, c);
      continue;
    }
    if (!in_frame_) continue;  // noise between frames
    if (partial_.size() == max_chars_) {
      finish(Status::kTooLong, found);
      continue;
    }
    partial_.push_back(c);
    if (c == kEoi) {
      Scanned& frame = found.emplace_back();
      frame.wire.swap(partial_);
      frame.status = decode(frame.wire, frame.frame);
      in_frame_ = false;
    } else if (hex_value(c) < 0) {
      finish(Status::kBadForm, found);
    }
  }
  return found.size() - before;
}

void Scanner::finish(Status status, std::vector<Scanned>& found) {
  Scanned& frame = found.emplace_back();
  frame.status = status;
  frame.wire.swap(partial_);
  partial_.clear();
  in_frame_ = false;
}

std::size_t Scanner::cut(std::vector<Scanned>& found) {
  if (!in_frame_) return 0;
  finish(Status::kCutShort, found);
  return 1;
}

std::size_t length_promised(const std::string& wire) {
  const std::size_t length_end = kLengthAt + 4;
  if (wire.size() < length_end) return kFrameOverheadChars;
  for (std::size_t i = kLengthAt; i < length_end; ++i)
    if (hex_value(wire[i]) < 0) return kFrameOverheadChars;
  return kFrameOverheadChars + (get_hex(wire, kLengthAt, 4) & kLenidMask);
}

std::size_t Scanner::promised_chars() const { return in_frame_ ? length_promised(partial_) : 0; }

void Scanner::reset() {
  partial_.clear();
  in_frame_ = false;
}

}  // namespace yd1363
