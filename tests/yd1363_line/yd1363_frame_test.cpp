// The frame codec against frames worked out by hand, and its scanner against the line as it
// really behaves: bytes split anywhere, noise, several frames at once, damage, runaway frames.
#include "yd1363_line/yd1363_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using yd1363::Frame;
using yd1363::Scanned;
using yd1363::Scanner;
using yd1363::Status;

std::vector<Scanned> scan(Scanner& scanner, const std::string& text) {
  std::vector<Scanned> found;
  scanner.feed(reinterpret_cast<const unsigned char*>(text.data()), text.size(), found);
  return found;
}

std::vector<Scanned> scan(const std::string& text) {
  Scanner scanner;
  return scan(scanner, text);
}

void expect_fields(const Frame& got, const Frame& want) {
  EXPECT_EQ(got.ver, want.ver);
  EXPECT_EQ(got.adr, want.adr);
  EXPECT_EQ(got.cid1, want.cid1);
  EXPECT_EQ(got.cid2, want.cid2);
  EXPECT_EQ(got.info, want.info);
}

// Worked by hand. 0x42 poll: VER 21 ADR 01 CID1 60 CID2 42, LENID 0 so LCHKSUM 0 and LENGTH
// "0000"; the twelve characters "210160420000" sum to 0x250, CHKSUM = 0x10000 - 0x250 = FDB0.
// 0x45 unit on: INFO 10 so LENID 2, LCHKSUM = -2 mod 16 = E, LENGTH "E002"; the characters
// "21016045E00210" sum to 0x2CB, CHKSUM FD35. 0x49 setpoint 25.0: INFO 80 00 FA, LENID 6,
// LCHKSUM A; "21016049A0068000FA" sums to 0x3BD, CHKSUM FC43.
struct HandFrame {
  Frame frame;
  std::string wire;
};
const HandFrame kHandFrames[] = {
    {{0x21, 0x01, 0x60, 0x42, {}}, "~210160420000FDB0\r"},
    {{0x21, 0x01, 0x60, 0x45, {0x10}}, "~21016045E00210FD35\r"},
    {{0x21, 0x01, 0x60, 0x49, {0x80, 0x00, 0xFA}}, "~21016049A0068000FAFC43\r"},
};

TEST(Yd1363Frame, EncodesFramesWorkedOutByHand) {
  for (const HandFrame& hand : kHandFrames) EXPECT_EQ(yd1363::encode(hand.frame), hand.wire);
}

TEST(Yd1363Frame, DecodesFramesWorkedOutByHand) {
  for (const HandFrame& hand : kHandFrames) {
    Frame got;
    ASSERT_EQ(yd1363::decode(hand.wire, got), Status::kGood) << hand.wire;
    expect_fields(got, hand.frame);
  }
}

TEST(Yd1363Frame, LengthChecksumIsTheNegatedSumOfTheLenidNibbles) {
  // LENID -> LCHKSUM: 0x03C is 0+3+C = 15, so 1; 0xFFF is 45 = 13 mod 16, so 3.
  const unsigned cases[][2] = {{0x000, 0x0}, {0x002, 0xE}, {0x006, 0xA},
                               {0x03C, 0x1}, {0x016, 0x9}, {0xFFF, 0x3}};
  for (const auto& c : cases) EXPECT_EQ(yd1363::length_checksum(c[0]), c[1]) << c[0];
}

TEST(Yd1363Frame, RoundTripsEveryByteValueAndTheLongestInfo) {
  Frame all_bytes{0x21, 0xFE, 0x60, 0x00, {}};
  for (int b = 0; b < 256; ++b) all_bytes.info.push_back(static_cast<unsigned char>(b));
  Frame longest{0x20, 0x00, 0xFF, 0x85, std::vector<unsigned char>(yd1363::kMaxInfoBytes, 0xA5)};
  for (const Frame& frame : {all_bytes, longest, Frame{0x21, 0x01, 0x60, 0x04, {}}}) {
    const auto found = scan(yd1363::encode(frame));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].status, Status::kGood);
    expect_fields(found[0].frame, frame);
  }
}

TEST(Yd1363Frame, RefusesToEncodeInfoThatLenidCannotCount) {
  Frame too_big{0x21, 0x01, 0x60, 0x42,
                std::vector<unsigned char>(yd1363::kMaxInfoBytes + 1, 0)};
  EXPECT_EQ(yd1363::encode(too_big), "");
}

// Three frames back to back, the middle one a full 0x42 reply.
std::string three_frames() {
  Frame reply{0x21, 0x01, 0x60, 0x00, {}};
  for (int i = 0; i < 30; ++i) reply.info.push_back(static_cast<unsigned char>(7 * i));
  return kHandFrames[0].wire + yd1363::encode(reply) + kHandFrames[2].wire;
}

void expect_three_good(const std::vector<Scanned>& found) {
  ASSERT_EQ(found.size(), 3u);
  for (const Scanned& s : found) EXPECT_EQ(s.status, Status::kGood) << s.wire;
  EXPECT_EQ(found[0].wire, kHandFrames[0].wire);
  EXPECT_EQ(found[1].frame.info.size(), 30u);
  EXPECT_EQ(found[1].frame.info[29], 7 * 29);
  EXPECT_EQ(found[2].wire, kHandFrames[2].wire);
}

TEST(Yd1363Scanner, FindsSeveralFramesInOneChunk) { expect_three_good(scan(three_frames())); }

TEST(Yd1363Scanner, FindsTheSameFramesWhereverTheBytesAreSplit) {
  const std::string line = three_frames();
  for (std::size_t cut = 0; cut <= line.size(); ++cut) {
    Scanner scanner;
    std::vector<Scanned> found = scan(scanner, line.substr(0, cut));
    for (const Scanned& s : scan(scanner, line.substr(cut))) found.push_back(s);
    SCOPED_TRACE(cut);
    expect_three_good(found);
  }
  Scanner byte_by_byte;
  std::vector<Scanned> found;
  for (char c : line)
    for (const Scanned& s : scan(byte_by_byte, std::string(1, c))) found.push_back(s);
  expect_three_good(found);
}

TEST(Yd1363Scanner, SkipsNoiseBetweenFrames) {
  const std::string noise1("\x00\xFF garbage 0123 ABCDEF\r\n", 22);
  const std::string noise2 = "\r\r\x7F zz";
  const auto found = scan(noise1 + kHandFrames[0].wire + noise2 + kHandFrames[1].wire + noise1);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].wire, kHandFrames[0].wire);
  EXPECT_EQ(found[1].wire, kHandFrames[1].wire);
  EXPECT_EQ(found[1].status, Status::kGood);
}

// Damaged copies of the 0x49 frame "~21016049A0068000FAFC43\r".
struct Damage {
  const char* what;
  std::string wire;
  Status status;
};

TEST(Yd1363Scanner, TellsEachKindOfDamageAndRecoversForTheNextFrame) {
  const Damage damages[] = {
      {"INFO character changed", "~21016049A0068001FAFC43\r", Status::kBadChecksum},
      {"CHKSUM character changed", "~21016049A0068000FAFC44\r", Status::kBadChecksum},
      {"ADR changed", "~21026049A0068000FAFC43\r", Status::kBadChecksum},
      {"LCHKSUM nibble changed", "~21016049B0068000FAFC43\r", Status::kBadLengthChecksum},
      {"LENID changed, LCHKSUM not", "~21016049A0088000FAFC43\r", Status::kBadLengthChecksum},
      {"two INFO characters lost", "~21016049A00680FAFC43\r", Status::kLengthMismatch},
      {"LENGTH two short, LCHKSUM recomputed", "~21016049C0048000FAFC43\r",
       Status::kLengthMismatch},
      {"LENGTH two over, LCHKSUM recomputed", "~2101604980088000FAFC43\r",
       Status::kLengthMismatch},
      {"odd LENID with its LCHKSUM", "~21016049B0058000FFC43\r", Status::kBadForm},
      {"lower-case hex", "~21016049a0068000fafc43\r", Status::kBadForm},
      {"space inside", "~2101 6049A0068000FAFC43\r", Status::kBadForm},
      {"cut by a new SOI", "~21016049A006", Status::kBadForm},
      {"too short to be a frame", "~2101\r", Status::kBadForm},
  };
  for (const Damage& d : damages) {
    const auto found = scan(d.wire + kHandFrames[0].wire);
    ASSERT_EQ(found.size(), 2u) << d.what;
    EXPECT_EQ(found[0].status, d.status) << d.what;
    EXPECT_EQ(found[1].status, Status::kGood) << d.what;
    EXPECT_EQ(found[1].wire, kHandFrames[0].wire) << d.what;
  }
}

TEST(Yd1363Scanner, SaysWhatItHoldsAndCutsAFrameTheLineLeftUnfinished) {
  Scanner scanner;
  std::vector<Scanned> found;
  EXPECT_EQ(scanner.promised_chars(), 0u);
  EXPECT_EQ(scanner.cut(found), 0u) << "nothing held, nothing cut";
  scan(scanner, "noise~2101");
  EXPECT_EQ(scanner.held_chars(), 5u);
  EXPECT_EQ(scanner.promised_chars(), 18u) << "before LENGTH: the least a frame has";
  scan(scanner, "6049A00680");
  EXPECT_EQ(scanner.promised_chars(), 24u) << "LENID 6 promises six INFO characters";
  ASSERT_EQ(scanner.cut(found), 1u);
  EXPECT_EQ(found[0].status, Status::kCutShort);
  EXPECT_EQ(found[0].wire, "~21016049A00680");
  EXPECT_EQ(scanner.held_chars(), 0u);
  // The next frame is whole again.
  const auto next = scan(scanner, kHandFrames[0].wire);
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].status, Status::kGood);
}

TEST(Yd1363Scanner, KeepsTheFieldsOfAFrameWithABadChecksum) {
  const auto found = scan("~21016049A0068001FAFC43\r");
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].status, Status::kBadChecksum);
  expect_fields(found[0].frame, {0x21, 0x01, 0x60, 0x49, {0x80, 0x01, 0xFA}});
}

TEST(Yd1363Scanner, RefusesARunawayFrameWithoutHoldingMoreThanItsLimit) {
  Scanner scanner;
  std::vector<Scanned> found;
  const std::string runaway(4096, 'A');
  scan(scanner, "~");
  for (int i = 0; i < 64; ++i)  // 256 KiB of hex without EOI
    for (const Scanned& s : scan(scanner, runaway)) found.push_back(s);
  for (const Scanned& s : scan(scanner, "\r" + kHandFrames[1].wire)) found.push_back(s);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].status, Status::kTooLong);
  EXPECT_EQ(found[0].wire.size(), yd1363::kMaxFrameChars);
  EXPECT_EQ(found[1].status, Status::kGood);
}

TEST(Yd1363Scanner, TakesAFrameOfExactlyItsLimitAndRefusesOneCharacterMore) {
  const std::string frame = kHandFrames[2].wire;
  Scanner exact(frame.size());
  const auto taken = scan(exact, frame);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].status, Status::kGood);

  Scanner tight(frame.size() - 1);
  const auto refused = scan(tight, frame + kHandFrames[0].wire.substr(0, 10));
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].status, Status::kTooLong);
  EXPECT_EQ(refused[0].wire.size(), frame.size() - 1);
}

}  // namespace
