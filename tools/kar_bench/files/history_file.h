// The device history on disk: a header naming the unit (history_header.h), then the records the
// device stored, 95 bytes each, back to back. A bare stream of records, as a host may keep its
// history, can be read too.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "tools/kar_bench/files/history_header.h"

namespace bench {

using Record = std::vector<unsigned char>;

enum class HistoryFormat {
  kWithHeader,  // kar-bench's own history files
  kRaw,         // records only, from byte 0
};

struct HistoryContents {
  bool has_header = false;  // a header was read (kWithHeader and the file not empty)
  HistoryHeader header;
  std::vector<Record> records;  // every whole record, in order
  std::size_t torn_bytes = 0;   // a tail shorter than a record (a write cut off)
};

// Reads the file at path. A missing or empty file holds no records. Throws BenchError(kFile)
// with the reason in words for a path that is not a regular file, a file that cannot be read,
// or (kWithHeader) a non-empty file that does not start with a history header.
HistoryContents read_history(const std::string& path, HistoryFormat format);

// A history that must be there, the file of decode and plot, read a record at a time, so that
// a history of any length costs the memory of one record: as read_history, but a missing file
// or one that is not a regular file is refused too (BenchError kFile); raw: a bare stream of
// records. The records are those whole in the file when it was opened.
class HistoryReader {
 public:
  HistoryReader(const std::string& path, bool raw);
  bool has_header() const { return has_header_; }
  const HistoryHeader& header() const { return header_; }
  std::size_t records() const { return records_; }
  std::size_t torn_bytes() const { return torn_bytes_; }
  // The next record into record; false after the last. Throws BenchError(kFile) when the file
  // cannot be read.
  bool next(Record& record);

 private:
  std::string path_;
  std::ifstream in_;
  bool has_header_ = false;
  HistoryHeader header_;
  std::size_t records_ = 0;
  std::size_t read_ = 0;
  std::size_t torn_bytes_ = 0;
};

// Refuses (BenchError kFile), as HistoryWriter would and touching nothing, a file at path that
// is not the history of unit, or a missing one whose folder takes no new file.
void check_history_output(const std::string& path, const HistoryHeader& unit);

// Appends records to the history of one unit.
class HistoryWriter {
 public:
  // Opens the history at path for the unit: a missing or empty file becomes a new history with
  // the unit's header (written whole or not at all); an existing one must carry a header of
  // the same device id and address (another port is only a note for the caller), and a torn
  // tail is cut off so that new records start on a record boundary. Throws BenchError(kFile) naming the file and the reason; a file refused is left
  // as it was.
  HistoryWriter(const std::string& path, const HistoryHeader& unit);
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  // Appends one record and flushes it to the disk. The record is in the file whole or not at
  // all: a write that fails part-way (a full disk) is cut off again. Throws BenchError(kFile)
  // when the record could not be stored.
  void append(const Record& record);

 private:
  std::string path_;
  int fd_ = -1;
  long long size_ = 0;  // bytes in the file: header and whole records
};

// The default history file name of a unit: one history per device id and address,
// "kar-history-<device id>-<address>.bin". Only a name: a file is taken by its header.
std::string default_history_name(unsigned device_id, unsigned address);

}  // namespace bench
