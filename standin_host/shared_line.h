// One serial line of the controller and the devices on it. The host owns the line: it carries
// one exchange at a time, a device's round or a control request, until that device's
// exchange ends (Reset(), a reply after which nothing more is asked, its reply time-out) or
// the line closes; a request another device writes meanwhile waits in turn and goes out then.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/smdsp_device.h"
#include "yd1363_line/exchange.h"

namespace standin {

struct SharedLine {
  std::string path;
  int fd = -1;                                // open descriptor, -1 when closed
  bool failure_reported = false;              // the failure is on stderr; say it only once
  SMDSPDevice::Port* holder = nullptr;        // whose exchange is on the line
  std::deque<SMDSPDevice::Port*> waiting;     // ports with a request queued, first come first
  std::vector<SMDSPDevice::Port*> ports;      // every port configured on this line
  yd1363::Exchange exchange;                  // the request out and what the line heard
};

// The line of that path, shared by every port configured on it while one of them lives.
std::shared_ptr<SharedLine> line_at(const std::string& path);

// Puts port on line (and takes it off the line it was on).
void attach(SMDSPDevice::Port& port, const std::shared_ptr<SharedLine>& line);
// Takes port off its line: its queued request is dropped, its exchange ends.
void detach(SMDSPDevice::Port& port);

// Sends port's request, frame encoded as wire, now if the line is free or port holds it, else
// queues it (a later request of the same port replaces the queued one). Returns the frame's
// size, or -1 when the line is not open or failed.
int request(SMDSPDevice::Port& port, const yd1363::Frame& frame, const std::string& wire);
// The port's exchange is over: it awaits nothing, its queued request is dropped, and the line
// goes to the next port waiting.
void end_exchange(SMDSPDevice::Port& port);
// Hands the line on when its holder's reply is overdue or the holder awaits nothing; a request
// to an address that settles after a time-out waits for its late reply or one time-out more.
void hand_on_if_done(SharedLine& line);
// When something is due on the line without a byte coming: the holder's deadline, or a waiting
// request's address done settling. Far ahead when nothing is.
yd1363::Clock::time_point next_due(const SharedLine& line);
// Closes the line for every port on it: nothing is awaited or queued any more.
void close_line(SharedLine& line);

}  // namespace standin
