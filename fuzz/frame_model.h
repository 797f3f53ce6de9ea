// What the stand-in host's codec must make of a byte stream, worked out here from its documented
// contract by a parse of our own, so that the frame target checks the codec against something
// that does not share its code (a model built on yd1363_frame.h would agree with any fault of it).
//
// The contract:
//   - bytes outside a frame are noise; a frame starts at '~' and ends at CR;
//   - a '~' inside a frame, a character that is neither upper-case hex nor CR, or more than
//     kMaxChars characters without CR end the frame as a bad one;
//   - a whole frame is good when it has the form of a frame (VER ADR CID1 RTN LENGTH INFO
//     CHKSUM in hex, LENID even and equal to INFO's characters), LCHKSUM and CHKSUM are right;
//     a whole frame of hex, long enough, whose LCHKSUM is right but whose LENID is not the
//     count of characters between LENGTH and CHKSUM is a LENGTH mismatch, counted as such;
//   - the first frame equal to the request just sent is its echo: dropped, never handed on;
//   - without a line, every other good frame is handed on once, in line order, as its decoded
//     reply; on a line that awaits the reply to a request, a good frame from another address
//     (ADR) or for another equipment (CID1) than the request's is dropped and counted, and the
//     first other one is the reply: once it came, no reply is awaited, a later copy of it is a
//     repeat (counted) when it carries INFO, and other later good frames are dropped uncounted;
//   - every other bad frame is one process_error(); a frame the stream leaves unfinished is
//     neither.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace frame_model {

constexpr std::size_t kMaxChars = 4112;  // SOI to EOI of a frame with 2047 INFO bytes
constexpr std::size_t kOverhead = 18;    // SOI, VER ADR CID1 RTN (8), LENGTH (4), CHKSUM (4), EOI

using Bytes = std::vector<unsigned char>;

struct Expectation {
  std::vector<Bytes> replies;  // decoded: VER ADR CID1 RTN LENID(low, high) INFO...
  int errors = 0;
  unsigned long other_address = 0, other_cid1 = 0, echoes = 0, repeats = 0;
  unsigned long length_mismatches = 0;
};

// The device's line: none, or one that awaits the reply to a request sent to adr with cid1.
struct Line {
  bool open = false;
  unsigned char adr = 0, cid1 = 0;
};

inline int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the hex characters text[at, at + n).
inline unsigned hex_at(const std::string& text, std::size_t at, std::size_t n) {
  unsigned v = 0;
  for (std::size_t k = 0; k < n; ++k) v = v << 4 | static_cast<unsigned>(nibble(text[at + k]));
  return v;
}

inline unsigned sum_check(const std::string& text, std::size_t from, std::size_t to) {
  unsigned sum = 0;
  for (std::size_t k = from; k < to; ++k) sum += static_cast<unsigned char>(text[k]);
  return (0x10000 - (sum & 0xFFFF)) & 0xFFFF;
}

inline unsigned length_check(unsigned lenid) {
  const unsigned sum = (lenid & 0xF) + (lenid >> 4 & 0xF) + (lenid >> 8 & 0xF);
  return (16 - (sum & 0xF)) & 0xF;
}

inline void put_hex(std::string& text, unsigned value, int digits) {
  for (int k = digits - 1; k >= 0; --k) text += "0123456789ABCDEF"[value >> (4 * k) & 0xF];
}

// The line text of a frame with these fields; info holds at most 2047 bytes.
inline std::string frame_text(unsigned char ver, unsigned char adr, unsigned char cid1,
                              unsigned char cid2, const Bytes& info) {
  std::string body;
  for (unsigned char field : {ver, adr, cid1, cid2}) put_hex(body, field, 2);
  const unsigned lenid = static_cast<unsigned>(2 * info.size());
  put_hex(body, length_check(lenid) << 12 | lenid, 4);
  for (unsigned char byte : info) put_hex(body, byte, 2);
  put_hex(body, sum_check(body, 0, body.size()), 4);
  return "~" + body + "\r";
}

// A whole frame (SOI to CR) of hex characters whose LCHKSUM is right and whose LENID counts
// other characters than came.
inline bool length_mismatch(const std::string& wire) {
  if (wire.size() < kOverhead) return false;
  for (std::size_t at = 1; at + 1 < wire.size(); ++at)
    if (nibble(wire[at]) < 0) return false;
  const unsigned length = hex_at(wire, 9, 4);
  const unsigned lenid = length & 0x0FFF;
  return length >> 12 == length_check(lenid) && wire.size() != kOverhead + lenid;
}

// The decoded reply of a whole frame (SOI to CR, all between hex), or false when it is bad.
inline bool good_frame(const std::string& wire, Bytes& decoded) {
  if (wire.size() < kOverhead) return false;
  const unsigned length = hex_at(wire, 9, 4);
  const unsigned lenid = length & 0x0FFF;
  if (length >> 12 != length_check(lenid) || lenid % 2 != 0 || wire.size() != kOverhead + lenid)
    return false;
  if (hex_at(wire, 13 + lenid, 4) != sum_check(wire, 1, 13 + lenid)) return false;
  decoded.clear();
  for (std::size_t at = 1; at < 9; at += 2) decoded.push_back(hex_at(wire, at, 2) & 0xFF);
  decoded.push_back(lenid & 0xFF);
  decoded.push_back(static_cast<unsigned char>(lenid >> 8));
  for (std::size_t at = 13; at < 13 + lenid; at += 2) decoded.push_back(hex_at(wire, at, 2) & 0xFF);
  return true;
}

// What the codec must hand on for stream, the request's line text being request (empty: none).
inline Expectation expect(const std::string& stream, const std::string& request, const Line& line) {
  Expectation out;
  bool echo_due = !request.empty();
  bool awaiting = true;  // on a line: the reply has not come yet
  std::string taken;     // on a line: the reply taken, when it carries INFO
  std::size_t at = stream.find('~');
  while (at != std::string::npos) {
    enum { kOpen, kWhole, kBad } ending = kOpen;
    std::size_t end = at + 1;  // one past the frame's last character
    while (end < stream.size() && ending == kOpen) {
      const char c = stream[end];
      if (c == '~') {
        ending = kBad;  // it starts the next frame
      } else if (end - at == kMaxChars) {
        ending = kBad;  // too long; the character goes with it
        ++end;
      } else {
        ++end;
        ending = c == '\r' ? kWhole : nibble(c) < 0 ? kBad : kOpen;
      }
    }
    if (ending == kOpen) break;  // the stream ends inside the frame
    const std::string wire = stream.substr(at, end - at);
    Bytes decoded;
    if (ending == kWhole && echo_due && wire == request) {
      echo_due = false;
      ++out.echoes;
    } else if (ending == kWhole && good_frame(wire, decoded)) {
      if (!line.open) {
        out.replies.push_back(decoded);
      } else if (!awaiting) {
        if (wire == taken) ++out.repeats;  // else late: no reply is awaited any more
      } else if (decoded[1] != line.adr) {
        ++out.other_address;
      } else if (decoded[2] != line.cid1) {
        ++out.other_cid1;
      } else {
        out.replies.push_back(decoded);
        awaiting = false;
        if (decoded.size() > 6) taken = wire;
      }
    } else {
      ++out.errors;
      if (ending == kWhole && length_mismatch(wire)) ++out.length_mismatches;
    }
    at = stream.find('~', end);
  }
  return out;
}

}  // namespace frame_model
