/*
 * Loads a flat file of records into memory and adds new ones at its end. Reader and writer share
 * no state, only the rule that a record starts at a multiple of kRecordSize. Each finds a partial
 * last record from the remainder of the file's size, but only the writer changes the file to
 * remove it.
 */
#include "tools/bench_runner/history_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

#include "tools/bench_runner/bench_error.h"
#include "tools/bench_runner/record_fields.h"

namespace {

// Throws the failure `what` on the file, with the reason errno gives.
[[noreturn]] void file_error(const std::string& what, const std::string& path) {
  throw BenchError(ExitStatus::kFile,
                   "history file " + path + ": " + what + ": " + std::strerror(errno));
}

}  // namespace

std::vector<Record> read_history(const std::string& path, std::size_t* torn_bytes) {
  std::vector<Record> records;
  if (torn_bytes != nullptr) *torn_bytes = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A missing file counts as an empty history, so a first run needs no file; other open failures
    // throw.
    if (errno == ENOENT) return records;
    file_error("cannot read", path);
  }
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
  if (in.bad()) file_error("cannot read", path);
  // Integer division drops the tail: 200 bytes give 2 records, and 10 bytes are reported as torn.
  const std::size_t whole = bytes.size() / kRecordSize;
  for (std::size_t i = 0; i < whole; ++i)
    records.emplace_back(bytes.begin() + i * kRecordSize, bytes.begin() + (i + 1) * kRecordSize);
  if (torn_bytes != nullptr) *torn_bytes = bytes.size() % kRecordSize;
  return records;
}

HistoryWriter::HistoryWriter(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "ab");
  if (file_ == nullptr) file_error("cannot open for appending", path);
  struct stat st {};
  if (fstat(fileno(file_), &st) != 0) file_error("cannot stat", path);
  const off_t torn = st.st_size % static_cast<off_t>(kRecordSize);
  // Append mode writes at the file's current end, so after the cut from 200 to 190 bytes the next
  // record starts at 190.
  if (torn != 0 && ftruncate(fileno(file_), st.st_size - torn) != 0)
    file_error("cannot cut off a torn record", path);
}

HistoryWriter::~HistoryWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

void HistoryWriter::append(const Record& record) {
  // Without the flush the bytes could stay in the stdio buffer and a full disk would go unnoticed
  // here.
  if (std::fwrite(record.data(), 1, record.size(), file_) != record.size() ||
      std::fflush(file_) != 0)
    file_error("cannot append", path_);
}
