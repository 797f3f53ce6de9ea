// The device history on disk: the records the device stored, 95 bytes each, back to back.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

using Record = std::vector<unsigned char>;

// Every whole record in the file, in order. A missing file has none. A tail shorter than a
// record (a write cut off) is left out and counted in *torn_bytes when given.
// Throws BenchError(kFile) when the file exists but cannot be read.
std::vector<Record> read_history(const std::string& path, std::size_t* torn_bytes = nullptr);

// Appends records to the history file.
class HistoryWriter {
 public:
  // Opens path for appending, creating it. A torn tail is cut off first, so that the records
  // appended after it stay on 95-byte boundaries. Throws BenchError(kFile) on failure.
  explicit HistoryWriter(const std::string& path);
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  // Appends one block and flushes it. Throws BenchError(kFile) when the write fails.
  void append(const Record& record);

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
};
