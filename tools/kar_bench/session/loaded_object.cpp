#include "tools/kar_bench/session/loaded_object.h"

#include <elf.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>

#include "tools/common/hex_text.h"

namespace bench {

namespace {

// The real path of path; path itself when it cannot be resolved.
std::string resolved(const char* path) {
  char real[PATH_MAX];
  return realpath(path, real) != nullptr ? std::string(real) : std::string(path);
}

// The NT_GNU_BUILD_ID note in the notes of one PT_NOTE segment, as hex; empty when none.
// Each note: namesz, descsz, type, then the name and the description, each padded to the
// segment's alignment (4, or 8 in a segment aligned to 8).
std::string build_id_in(const unsigned char* notes, std::size_t size, std::size_t align) {
  auto padded = [align](std::size_t n) { return (n + align - 1) / align * align; };
  std::size_t at = 0;
  while (at + sizeof(ElfW(Nhdr)) <= size) {
    ElfW(Nhdr) note;
    std::memcpy(&note, notes + at, sizeof note);
    const std::size_t name_at = at + sizeof note;
    const std::size_t desc_at = name_at + padded(note.n_namesz);
    const std::size_t end = desc_at + padded(note.n_descsz);
    if (end > size) return {};
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == sizeof ELF_NOTE_GNU &&
        std::memcmp(notes + name_at, ELF_NOTE_GNU, sizeof ELF_NOTE_GNU) == 0)
      return tools::hex_text(notes + desc_at, note.n_descsz, tools::HexCase::kLower);
    at = end;
  }
  return {};
}

struct Search {
  std::string path;
  bool found = false;
  std::string build_id;
};

int visit(dl_phdr_info* info, std::size_t, void* data) {
  Search& search = *static_cast<Search*>(data);
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0' ||
      resolved(info->dlpi_name) != search.path)
    return 0;
  search.found = true;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum && search.build_id.empty(); ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_NOTE) continue;
    const auto* notes = reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr);
    search.build_id = build_id_in(notes, segment.p_memsz, segment.p_align >= 8 ? 8 : 4);
  }
  return 1;
}

}  // namespace

LoadedObject loaded_object(const std::string& path) {
  Search search;
  search.path = resolved(path.c_str());
  dl_iterate_phdr(visit, &search);
  return LoadedObject{search.path, search.build_id};
}

}  // namespace bench
