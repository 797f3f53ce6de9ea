// Output files: replaced whole, and only when the tool may replace them.
//
// A file is replaced by writing a temporary file of a name of its own beside it and renaming
// that over it, so that a reader sees the old file or the new one, never half of one, and no
// other file (say, one already called "X.part") is touched on the way.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tools {

enum class Replaced {
  kDone,
  kWriteFailed,   // the temporary file could not be written (errno says why); it is removed
  kRenameFailed,  // it could not be renamed over path (errno says why); it is removed
};

// Writes all len bytes at fd, again after a signal; false (errno set) when a write failed or
// stopped short (a full disk: ENOSPC).
bool write_all(int fd, const void* bytes, std::size_t len);

// Why a write to path failed (error: an errno), as a person says it, with the system's words
// beside: "the disk holding /srv/site is full (No space left on device)".
std::string write_failure_words(const std::string& path, int error);

// Writes text to a new temporary file beside path, then renames it to path.
Replaced replace_file(const std::string& path, const std::string& text);

// Writes text to a new file beside path under a free name ("site.html" with tag "incomplete":
// "site.incomplete.html", else "site.incomplete-2.html"...), never replacing a file. Returns
// the name, empty (errno set, nothing left) when none could be written.
std::string write_beside(const std::string& path, const std::string& tag,
                         const std::string& text);

// Tells a file of an output's own kind by its bytes (a scenario, an image...).
using OwnKind = std::function<bool(const std::string& bytes)>;

// Why path may not be written as an output, empty when it may. A missing path may, and a
// regular file own_kind recognises; another regular file only with
// overwrite, and a history never; a folder, a FIFO or a device never; nor a path whose folder
// takes no new file (tried by making one). The reason reads after the path and names what the
// file is: "is a text file, not a kar-sim scenario; it is left untouched (--overwrite replaces
// it)", with `kind` as given and advice, when given, before the offer of --overwrite.
std::string output_problem(const std::string& path, const std::string& kind,
                           const OwnKind& own_kind, bool overwrite,
                           const std::string& advice = "");

// A file a run reads, which none of its outputs may be.
struct RunInput {
  std::string what;  // "the history it reads"
  std::string path;
};

// The input that output names (by same_file), or null: an input of a run is never its output.
const RunInput* input_named(const std::string& output, const std::vector<RunInput>& inputs);

// True when a and b name one file: for files that exist, the same device and inode; for
// others, the same path once each folder is resolved.
bool same_file(const std::string& a, const std::string& b);

// Files of a run's own beside its output, each unlinked as soon as it is made, so that none
// outlives the run however it ends (a SIGKILL too), nor fills the system's temporary folder.
// Each is reached by the name /proc/self/fd/N, in the run and in the children it starts.
class UnnamedFiles {
 public:
  explicit UnnamedFiles(std::string beside) : beside_(std::move(beside)) {}
  ~UnnamedFiles();
  UnnamedFiles(const UnnamedFiles&) = delete;
  UnnamedFiles& operator=(const UnnamedFiles&) = delete;

  // A new empty file's name; empty (errno set) when none can be made beside the output.
  std::string make();

 private:
  std::string beside_;
  std::vector<int> fds_;
};

}  // namespace tools
