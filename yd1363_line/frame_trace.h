// The frame dump of a YD/T 1363.3 line: one line per frame sent ("-> ") or received ("<- "),
// for the stand-in host's codec and the unit simulator alike. The trace is one per process.
#pragma once

#include <cstdio>
#include <string>

namespace yd1363 {

// Dumps every frame traced from now on to out; nullptr stops the dump. Frames that are not
// taken as they came carry a note in brackets ("[echo]", "[bad CHKSUM]", ...). with_times:
// each line begins with the seconds since this call, to the millisecond ("   1.234 -> ...").
void set_frame_trace(std::FILE* out, bool with_times = false);

// Writes direction ("-> " or "<- "), the frame's characters without the final CR (bytes that
// are not printable as \xNN) and, when note is given, "  [note]", as one line to the trace, if
// one is set. Does nothing otherwise.
void trace_frame(const char* direction, const std::string& wire, const char* note = nullptr);

}  // namespace yd1363
