// Control codes 310 and 320: a JSON request that names a network-management signal identifier,
// {"signal_id": "...", "SetValue": "..."}, and becomes one of the four control requests.
#pragma once

class KAR;

namespace kar {

// True for the codes that take a JSON request (310: setpoints, 320: unit on and off).
bool is_signal_id_code(int code);

// Handles code 310 or 320 with the JSON text in the in_len bytes at in. Always takes over the
// exchange first (poll_step = code, ctrl_result_ = -1, OpenPort()); an accepted request then
// sends its frame and writes answer word 1 when out has room. Returns -1 for a text that the
// JSON reader cannot take (or bytes that cannot be read: in_len below 0, or in null with bytes),
// 0 otherwise. A refused request sends nothing and leaves out and out_len alone.
int handle_signal_id_request(KAR& device, int code, const void* in, int in_len, void* out,
                             int out_size, int& out_len);

}  // namespace kar
