// The unit's answer to a control request, handled before any poll step.
#pragma once

class KAR;

// True for the steps that wait for a control answer (100, 102, 106, 110).
bool is_control_step(int poll_step);

// Stores the outcome of the control answer in `reply` (ctrl_result_ 1 for RTN 0, 3 for any other
// RTN; nothing else of the reply is read) and ends the exchange with Reset(); poll_step keeps the
// control step. Returns 0, the result of process_payload() for it.
int handle_control_reply(KAR& device);
