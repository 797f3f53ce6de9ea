#include "tools/kar_bench/files/history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/ground/record_fields.h"
#include "tools/common/input_file.h"
#include "tools/common/replace_file.h"

namespace bench {

namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw BenchError(ExitStatus::kFile, "history file " + path + ": " + why);
}

// Throws the failure `what` on the file, with the reason errno gives.
[[noreturn]] void file_error(const std::string& what, const std::string& path) {
  refuse(path, what + ": " + tools::write_failure_words(path, errno));
}

// A new history at path holding only the header, replaced whole, so that a crash leaves no
// history or a whole header.
void create_history(const std::string& path, const HistoryHeader& unit) {
  const std::vector<unsigned char> header = encode_history_header(unit);
  if (tools::replace_file(path, std::string(header.begin(), header.end())) !=
      tools::Replaced::kDone)
    file_error("cannot be created", path);
}

// Refuses a history of another unit than unit, as it is.
void refuse_other_unit(const std::string& path, const HistoryContents& contents,
                       const HistoryHeader& unit) {
  if (contents.has_header && (contents.header.device_id != unit.device_id ||
                              contents.header.address != unit.address))
    refuse(path, "it is the history of device id " + std::to_string(contents.header.device_id) +
                     " at address " + std::to_string(contents.header.address) + " (port " +
                     contents.header.port + "), not of device id " +
                     std::to_string(unit.device_id) + " at address " +
                     std::to_string(unit.address) + "; it is left untouched");
}

}  // namespace

void check_history_output(const std::string& path, const HistoryHeader& unit) {
  const HistoryContents contents = read_history(path, HistoryFormat::kWithHeader);
  refuse_other_unit(path, contents, unit);
  if (contents.has_header) return;
  const std::string problem = tools::output_problem(
      path, "a kar-bench history", [](const std::string& bytes) { return bytes.empty(); },
      false);
  if (!problem.empty()) refuse(path, problem);
}

HistoryReader::HistoryReader(const std::string& path, bool raw) : path_(path) {
  const std::string problem = tools::regular_file_problem(path, false);
  if (!problem.empty()) throw BenchError(ExitStatus::kFile, "history file " + path + " " + problem);
  in_.open(path, std::ios::binary);
  if (!in_) file_error("cannot be read", path);
  in_.seekg(0, std::ios::end);
  const auto size = static_cast<std::size_t>(in_.tellg());
  in_.seekg(0);
  if (size == 0) return;
  std::size_t start = 0;
  if (!raw) {
    std::vector<unsigned char> head(std::min(size, kHistoryHeaderFixed + 255));
    in_.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    if (!in_) file_error("cannot be read", path);
    std::string why;
    start = parse_history_header(head.data(), head.size(), header_, why);
    if (start == 0)
      refuse(path, why + "; it is left untouched (a bare stream of records: decode --raw)");
    has_header_ = true;
    in_.seekg(static_cast<std::streamoff>(start));
  }
  records_ = (size - start) / kRecordSize;
  torn_bytes_ = (size - start) % kRecordSize;
}

bool HistoryReader::next(Record& record) {
  if (read_ == records_) return false;
  record.resize(kRecordSize);
  in_.read(reinterpret_cast<char*>(record.data()), kRecordSize);
  if (!in_) file_error("cannot be read", path_);
  ++read_;
  return true;
}

HistoryContents read_history(const std::string& path, HistoryFormat format) {
  HistoryContents contents;
  if (tools::file_kind(path) == tools::FileKind::kMissing) return contents;
  std::string text;
  std::string why;
  if (!tools::read_whole_file(path, text, why)) refuse(path, why);
  if (text.empty()) return contents;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t start = 0;
  if (format == HistoryFormat::kWithHeader) {
    start = parse_history_header(bytes, text.size(), contents.header, why);
    if (start == 0)
      refuse(path, why + "; it is left untouched (a bare stream of records: decode --raw)");
    contents.has_header = true;
  }
  const std::size_t whole = (text.size() - start) / kRecordSize;
  for (std::size_t i = 0; i < whole; ++i) {
    const unsigned char* first = bytes + start + i * kRecordSize;
    contents.records.emplace_back(first, first + kRecordSize);
  }
  contents.torn_bytes = (text.size() - start) % kRecordSize;
  return contents;
}

HistoryWriter::HistoryWriter(const std::string& path, const HistoryHeader& unit) : path_(path) {
  const HistoryContents contents = read_history(path, HistoryFormat::kWithHeader);
  refuse_other_unit(path, contents, unit);
  if (!contents.has_header) create_history(path, unit);
  fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd_ < 0) file_error("cannot be opened for appending", path);
  struct stat st {};
  if (fstat(fd_, &st) != 0) file_error("cannot be looked at", path);
  size_ = st.st_size;
  if (contents.torn_bytes != 0) {
    size_ -= static_cast<long long>(contents.torn_bytes);
    if (ftruncate(fd_, size_) != 0) file_error("cannot cut off a torn record", path);
  }
}

HistoryWriter::~HistoryWriter() {
  if (fd_ >= 0) close(fd_);
}

void HistoryWriter::append(const Record& record) {
  if (tools::write_all(fd_, record.data(), record.size()) && fdatasync(fd_) == 0) {
    size_ += static_cast<long long>(record.size());
    return;
  }
  const int saved = errno;
  if (ftruncate(fd_, size_) != 0) {  // leave no part of the record behind
    errno = saved;
    refuse(path_, "the record could not be stored (" + tools::write_failure_words(path_, saved) +
                      ") and its torn part could not be cut off");
  }
  errno = saved;
  file_error("the record could not be stored", path_);
}

std::string default_history_name(unsigned device_id, unsigned address) {
  return "kar-history-" + std::to_string(device_id) + "-" + std::to_string(address) + ".bin";
}

}  // namespace bench
