// The stand-in host's frame dump (see set_frame_trace in line.h), for its codec and the unit
// simulator.
#pragma once

#include <string>

namespace standin {

// Writes direction ("-> " or "<- "), the frame's characters without the final CR (bytes that
// are not printable as \xNN) and, when note is given, "  [note]", as one line to the trace, if
// one is set. Does nothing otherwise.
void trace_frame(const char* direction, const std::string& wire, const char* note = nullptr);

}  // namespace standin
