// YD/T 1363.3 frames: encoding, a bounded incremental scanner and decoding. Pure: no I/O, no
// clock; bytes come in and out as plain buffers, whether they travel on a tty, a pty or a test.
//
// One frame on the line. Between SOI and EOI every byte travels as two upper-case ASCII hex
// characters, most significant nibble first:
//
//   +-----+-----+-----+------+----------+--------+-----------+--------+-----+
//   | SOI | VER | ADR | CID1 | CID2/RTN | LENGTH |   INFO    | CHKSUM | EOI |
//   | '~' |  2  |  2  |  2   |    2     |   4    | LENID     |   4    | CR  |
//   +-----+-----+-----+------+----------+--------+-----------+--------+-----+
//          characters ->                          (even)
//
//   LENGTH  = LCHKSUM << 12 | LENID; LENID counts INFO characters (two per INFO byte)
//   LCHKSUM = (~(LENID[11:8] + LENID[7:4] + LENID[3:0]) + 1) mod 16
//   CHKSUM  = (~(sum of all characters from VER to the end of INFO) + 1) mod 65536
//
// A request carries CID2 (the command) where a reply carries RTN (its return code).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace yd1363 {

constexpr char kSoi = '~';
constexpr char kEoi = '\r';
constexpr std::size_t kHeaderChars = 12;   // VER ADR CID1 CID2 LENGTH
constexpr std::size_t kChecksumChars = 4;  // CHKSUM
constexpr std::size_t kFrameOverheadChars = 1 + kHeaderChars + kChecksumChars + 1;
constexpr unsigned kLenidMask = 0x0FFF;
constexpr std::size_t kMaxInfoBytes = kLenidMask / 2;  // 2047: LENID is 12 bits and even
constexpr std::size_t kMaxFrameChars = kFrameOverheadChars + 2 * kMaxInfoBytes;

// The fields of one frame. `cid2` is CID2 in a request and RTN in a reply.
struct Frame {
  unsigned char ver = 0;
  unsigned char adr = 0;
  unsigned char cid1 = 0;
  unsigned char cid2 = 0;
  std::vector<unsigned char> info;
};

enum class Status {
  kGood,               // form, LCHKSUM and CHKSUM all right
  kBadForm,            // not SOI..EOI, a non-hex character, odd INFO
  kBadLengthChecksum,  // LCHKSUM does not match LENID
  kBadChecksum,        // CHKSUM does not match the characters
  kTooLong,            // no EOI within the scanner's limit
  kLengthMismatch,     // LENGTH (its LCHKSUM right) promises other characters than came
  kCutShort,           // the line fell silent inside the frame (Scanner::cut)
};

// A short English name of the status ("good", "bad form", "bad LCHKSUM", ...), for logs.
const char* status_name(Status status);

// LCHKSUM of a LENID (its low 12 bits are used): 0 to 15.
unsigned length_checksum(unsigned lenid);
// CHKSUM of len characters: 0 to 65535.
unsigned frame_checksum(const char* chars, std::size_t len);

// The wire text of frame, SOI to EOI. Returns an empty text when INFO has more than
// kMaxInfoBytes bytes (LENID cannot count it).
std::string encode(const Frame& frame);

// Checks one frame's wire text (SOI to EOI inclusive) and decodes it into out.
// kGood: every field is in out. kBadChecksum: every field is in out, as the characters say.
// kBadLengthChecksum, kLengthMismatch: VER, ADR, CID1 and CID2 are in out, INFO is cleared.
// kBadForm: INFO is cleared and the other fields are not to be trusted.
Status decode(const std::string& wire, Frame& out);

// The characters, SOI to EOI, that the LENGTH of a frame's text (whole or begun) promises; the
// least a frame has while its LENGTH has not come whole or is not hex.
std::size_t length_promised(const std::string& wire);

// One frame found on the line: its status, its wire text (for a frame cut short, the characters
// kept so far) and its fields as decode() left them (empty when it was cut short).
struct Scanned {
  Status status = Status::kGood;
  std::string wire;
  Frame frame;
};

// Finds frames in bytes that arrive split anywhere. Bytes outside a frame (noise, the line
// idling) are skipped until SOI. A SOI inside a frame, or any character that cannot be part of
// one, ends that frame as kBadForm; a frame that reaches the limit without EOI ends as kTooLong
// and the rest of it is skipped like noise. At most max_frame_chars characters are ever held.
// A frame the line leaves unfinished stays held until more comes, reset() or cut().
class Scanner {
 public:
  explicit Scanner(std::size_t max_frame_chars = kMaxFrameChars);

  // Takes the next len bytes of the line and appends every frame they complete, good or bad,
  // to found, in line order. Returns the number of frames appended.
  std::size_t feed(const unsigned char* data, std::size_t len, std::vector<Scanned>& found);
  // Forgets a partial frame.
  void reset();
  // Ends the partial frame, if one is held, as kCutShort (its characters in wire): the line's
  // deadline passed inside it. Returns the number of frames appended, 0 or 1.
  std::size_t cut(std::vector<Scanned>& found);

  // The characters of the partial frame so far, SOI included; 0 outside a frame.
  std::size_t held_chars() const { return partial_.size(); }
  // The characters the partial frame will have whole: SOI to EOI as its LENGTH counts them
  // once its header came, the least a frame has before; 0 outside a frame.
  std::size_t promised_chars() const;

 private:
  void finish(Status status, std::vector<Scanned>& found);

  std::size_t max_chars_;
  bool in_frame_ = false;  // a SOI came and its frame has not ended
  std::string partial_;    // the frame's characters so far, SOI included
};

}  // namespace yd1363
