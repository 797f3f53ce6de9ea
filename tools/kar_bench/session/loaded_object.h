// What a report names of the plug-in it ran: the file that is loaded and its GNU build id, read
// from the object in memory, as the package's MANIFEST lists it (kar.so has no version).
#pragma once

#include <string>

namespace bench {

struct LoadedObject {
  std::string path;      // the loaded file, its links resolved
  std::string build_id;  // lower-case hex; empty when the object carries no build id
};

// The loaded shared object whose file is path. Its path is path resolved and its build id
// empty when no loaded object is that file.
LoadedObject loaded_object(const std::string& path);

}  // namespace bench
