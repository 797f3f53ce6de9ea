// Files the tools are given by name: looked at before they are opened, so that a folder is told
// apart from a file and a FIFO or a device never blocks the tool in open() or read().
#pragma once

#include <string>

namespace tools {

enum class FileKind { kMissing, kRegular, kFolder, kOther };

// What path names, by stat(); kMissing also when it cannot be looked at.
FileKind file_kind(const std::string& path);

// Empty when path is a regular file, or missing and missing_ok; otherwise why it cannot be
// used, e.g. "is a folder, not a file", "is not a regular file (a FIFO, a device)".
std::string regular_file_problem(const std::string& path, bool missing_ok);

// Reads the whole regular file at path into out. False with a reason in error when it cannot.
bool read_whole_file(const std::string& path, std::string& out, std::string& error);

}  // namespace tools
