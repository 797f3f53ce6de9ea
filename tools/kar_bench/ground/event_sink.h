// What kar-bench tells, as events and the sink they go to: published records, the alarms that are
// set and those that rise or clear, lost rounds and control outcomes, a summary at the end, and
// the listings of ports, signals and settings. The sinks themselves (text, brief, JSON, memory)
// are the views' (views/sinks.h).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/kar_bench/ground/reply_latency.h"
#include "tools/kar_bench/ground/alarm_report.h"
#include "tools/kar_bench/ground/unit_state.h"

namespace bench {

enum class Stored {
  kNoHistory,  // no history is kept
  kStored,     // appended to the history file
  kNotStored,  // published, but the history file refused it (store_error says why)
  kReloaded,   // a record from the history, not appended again
};

struct PublishedRecord {
  std::string source;                // "poll", "cache" or "history" (decode)
  long round = 0;                    // 0 for records not from a round
  std::vector<unsigned char> bytes;  // 95 bytes; a reloaded record as it was stored
  std::vector<AlarmReport> alarms;   // every report of its completion; empty when there were none
  Stored stored = Stored::kNoHistory;
  std::string store_error;           // kNotStored: why
  std::string published_stamp;       // "cache": the stamp the plug-in gave the reload
};

struct ControlOutcome {
  std::string request;  // as given
  int code = 0;
  int result = 0;       // DeviceIoControl's return value
  bool accepted = false;
  bool answered = false;  // the exchange ended before the reply time-out
  int outcome = -1;       // answer of the outcome query
  std::string why;        // not accepted: the reason, when kar-bench knows it
  std::string sends;      // a setpoint: what goes out, "temperature setpoint 24.0 °C (...)"
  int rtn = -1;           // the RTN of the unit's reply when it was not 0; -1 otherwise
  bool stopped = false;   // a stop signal ended the wait for the reply
  bool port_failed = false;  // the line failed during the exchange
  bool looked_at = false; // the unit's next record shows whether it took it (a setpoint)
  bool unknown = false;   // sent, and no answer came because the line failed or the run was
                          // stopped: the unit may have taken it
};

// A setpoint request, looked at in the unit's next record: what the unit reports of the element
// the request changes. One acknowledged (outcome done) is done only when the record shows it.
struct ControlCheck {
  std::string request;  // as given
  int outcome = -1;     // the plug-in's outcome
  std::string element;  // "sys_param[0]"
  long asked = 0;       // the element's value had the unit taken the request
  std::vector<unsigned char> record;  // the unit's next record; empty: none came
  bool unknown = false;  // its answer never came (ControlOutcome::unknown)
};

// Why a round published nothing.
struct LostRound {
  long round = 0;
  std::string cause;   // short and fixed, for counting: "no reply", "bad checksum", ...
  std::string reason;  // the whole story, with the request and poll_step
};

struct RunSummary {
  long rounds = 0;
  long published = 0;
  std::map<std::string, long> lost;  // rounds lost, by cause
  long interrupted = 0;              // rounds cut short by a stop signal: neither lost nor done
  bool stopped = false;              // a stop signal ended the run
  long controls_done = 0;
  long controls_not_done = 0;  // refused by the unit, not accepted, or not answered
  long controls_not_seen = 0;  // acknowledged, but the unit's next record shows otherwise
  long controls_unknown = 0;   // sent, and never answered: the line failed or a stop came
  long records_not_stored = 0;
  ReplyLatency latency;  // of every reply the device took
};

// What the run's line went through, for the end of a run.
struct LineSummary {
  std::string port;
  long outages = 0;                // times the port failed and was opened again (or not)
  long outage_ms = 0;              // their time in all
  bool stopped_in_outage = false;  // the run was stopped while the port was gone
  std::vector<int> silent;         // the addresses of the units that published nothing
};

// A serial port, with the links udev gives it (ports).
struct SerialPort {
  std::string device;              // "/dev/ttyUSB0"
  std::vector<std::string> names;  // the links to it in serial/by-id, then serial/by-path
};

// The identifiers that code (310, 320) accepts in a reporting mode (signals).
struct SignalTable {
  int code = 0;
  int mode = -1;  // -1: any mode
};
struct SignalEntry {
  std::string signal_id;
  SignalTable table;
  int request_code = 0;  // the request it stands for: 100, 102, 106, 110
  std::string does;      // "temperature setpoint"
  std::string value;     // "whole °C, plausible 5 to 40", "no value"; empty: unknown request
};

// A settings document as the plug-in read it (settings).
struct SettingsSignal {
  std::string key;        // the signal's key in thresholdSetting
  std::string alarm_ids;  // "NMAlarmID;ID;SignalNumber;" as the plug-in keeps them
  bool named = false;
  std::string name;
  bool alarm_key = false;  // one of the plug-in's alarm keys
};
struct SettingsReading {
  std::string file;
  std::string plugin;
  int b_mode = 0;
  int threshold_mode = 0;          // the mode that reads thresholdSetting
  int init_result = 0;             // what InitSetting returned
  bool threshold_ignored = false;  // a thresholdSetting is there and the mode does not read it
  std::vector<SettingsSignal> signals;
};

// scan: an address that answered, with a good reply, with something else, or late.
struct ScanAnswer {
  unsigned address = 0;
  bool good = false;
  bool late = false;                  // a reply that began after --scan-timeout
  unsigned char ver = 0, rtn = 0;     // good
  long first_ms = 0, latency_ms = 0;  // good and late: its first character and its last, after
                                      // the request's end on the line
  std::string heard;                  // not good: what came, or when
  bool silent = false;                // nothing came (an address of an --address list)
};
// scan: the end.
struct ScanEnd {
  unsigned tried = 0, total = 0, answered = 0;
  bool interrupted = false;
  ReplyLatency latency;  // of the good replies
  unsigned late = 0;     // replies that came late
  long latest_first_ms = 0;
  long suggested_ms = 0;  // a --scan-timeout that would find them
  bool port_failed = false;      // the line failed: the scan stopped there
  unsigned stopped_at = 0;       // and the address it was asking then
};

// probe: one request and the verdict on what came back.
struct ProbeResult {
  unsigned char cid2 = 0;
  int control_code = 0;  // a setpoint request: its control code; 0: a poll request
  bool replied = false;  // a poll request with a good reply: the fields down to wants hold it
  unsigned char ver = 0, rtn = 0;
  unsigned info_bytes = 0;
  bool taken = false;  // the plug-in took the reply
  long first_ms = 0, latency_ms = 0;
  bool echo = false;   // the line echoed the request
  std::string wants;   // not taken: what the plug-in wants
  std::string verdict;
  bool good = false;
  bool skipped = false;  // a setpoint request not sent: the unit's own is not plausible
  std::vector<unsigned char> published;  // the record the plug-in published on the reply
};
// probe: the end.
struct ProbeVerdict {
  bool good = false;
  bool interrupted = false;
  bool port_failed = false;  // the line failed: the steps after it were not done
  std::string text;
  ReplyLatency latency;
  std::optional<UnitState> unit;  // beside the verdict, what the unit says (not when silent)
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // One record with every field, and the alarms of its completion that are set.
  virtual void record(const PublishedRecord& record) = 0;
  // An alarm that is set now and was not in the record before (raised), or the reverse; source
  // as the record's ("cache": of the record reloaded from the history, not of a round).
  virtual void alarm_change(const std::string& source, long round, const AlarmReport& alarm,
                            bool raised) = 0;
  // A round that published nothing, and why.
  virtual void lost(const LostRound& lost) = 0;
  // The unit at address published again in round after losing rounds_lost rounds in a row.
  virtual void answers_again(int address, long round, long rounds_lost) = 0;
  virtual void control(const ControlOutcome& control) = 0;
  // Something worth knowing that is none of the above, e.g. a torn history file.
  virtual void note(const std::string& text) = 0;
  // The end of a run: one per unit.
  virtual void summary(const RunSummary& summary) = 0;
  // The end of a run: its line.
  virtual void line_summary(const LineSummary& line) = 0;
  virtual void control_check(const ControlCheck& check) = 0;
  // One line the plug-in wrote to its standard output while it worked for the unit at address
  // (-1: for none, e.g. while loading).
  virtual void plugin_line(int address, const std::string& text) = 0;
  void plugin_lines(int address, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) plugin_line(address, line);
  }

  // What scan and probe found.
  virtual void scan_answer(const ScanAnswer& answer) = 0;
  virtual void scan_end(const ScanEnd& end) = 0;
  virtual void probe_result(const ProbeResult& result) = 0;
  virtual void probe_verdict(const ProbeVerdict& verdict) = 0;

  // The listings of the commands that talk to no unit.
  virtual void serial_port(const SerialPort& port) = 0;
  virtual void serial_ports_end(std::size_t listed) = 0;
  virtual void signal_table(const SignalTable& table) = 0;  // before its entries
  virtual void signal_entry(const SignalEntry& entry) = 0;
  virtual void signals_end() = 0;
  virtual void settings(const SettingsReading& reading) = 0;

  // What follows is about the unit at address, on a line with several units (-1: one unit,
  // whose address goes unsaid).
  void set_address(int address) { address_ = address; }

 protected:
  int address_ = -1;
};

}  // namespace bench
