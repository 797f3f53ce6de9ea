// A unit of the tests' own on a pseudo-terminal, paced as a 9600 baud line carries it (10 bits
// a character, one character at a time), that answers the poll and setpoint requests of
// address 1 and misbehaves as a real one does: late, twice, cut short, with a LENGTH that does
// not fit, with noise, in pieces, from another address. Its frames are built here, without the
// line library, so that a fault of the library's codec does not hide in the stimulus.
#pragma once

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct Misbehaviour {
  enum Kind {
    kLate,          // the reply ms late
    kTwice,         // the reply, then after ms the same again
    kCut,           // only the first `chars` characters of the reply
    kLengthOff,     // LENGTH off by `chars` characters, LCHKSUM and CHKSUM recomputed
    kNoise,         // bytes that are no frame before the reply
    kSplit,         // the reply in three pieces, ms apart
    kEcho,          // the request sent back before the reply
    kOtherAddress,  // the reply from address 2 instead
    kOtherCid1,     // the reply with CID1 0x61 instead
    kBadChecksum,   // one INFO character changed
    kRefuse,        // RTN 0x06 and no INFO
  };
  Kind kind;
  int cid2;                 // the request whose reply misbehaves
  std::set<int> rounds;     // the poll rounds (the first 0x42 is round 1) it does so in; empty: all
  int ms = 0;
  int chars = 0;
};

class MisbehavingUnit {
 public:
  explicit MisbehavingUnit(std::vector<Misbehaviour> faults);
  ~MisbehavingUnit();
  MisbehavingUnit(const MisbehavingUnit&) = delete;
  MisbehavingUnit& operator=(const MisbehavingUnit&) = delete;

  // The pseudo-terminal's path for the host; empty when none could be made.
  const std::string& path() const { return path_; }

 private:
  void serve();
  void answer(int cid2, const std::string& request);
  void send_paced(const std::string& text);

  std::vector<Misbehaviour> faults_;
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  int round_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
