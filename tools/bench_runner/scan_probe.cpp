// scan: which addresses of a line answer; probe: whether the plug-in takes what one unit
// answers to each of its requests, judged by the plug-in itself and by its own poll table.
#include "tools/bench_runner/scan_probe.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include <json/value.h>
#include <json/writer.h>

#include "device/kar_codes.h"
#include "host/pmbus_protocol.h"
#include "standin_host/host_log.h"
#include "tools/bench_runner/bench_error.h"
#include "tools/bench_runner/line_prober.h"
#include "tools/bench_runner/lost_round.h"
#include "tools/bench_runner/plugin.h"
#include "tools/bench_runner/port_lock.h"
#include "tools/common/compact_json.h"
#include "tools/common/stop_signal.h"

namespace {

constexpr unsigned char kVer = 0x21;       // the plug-in's requests carry it
constexpr unsigned kProgressEvery = 16;    // addresses between two progress lines
constexpr int kLateFactor = 3;             // probe listens this many reply time-outs

std::string hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

void print_json(const Json::Value& line) {
  std::printf("%s\n", tools::compact_json(line).c_str());
  std::fflush(stdout);
}

// Holds the port for the command, with a note on stderr when only the device lock does.
std::unique_ptr<PortLock> hold_port(const Options& options) {
  std::string note;
  auto lock = std::make_unique<PortLock>(options.port, options.lock_dir, note);
  if (!note.empty()) std::fprintf(stderr, "kar-bench: %s\n", note.c_str());
  return lock;
}

// What the plug-in's poll table wants of the reply at step, in words.
std::string wanted_text(const kar::PollStep& step) {
  if (step.exact)
    return "exactly " + std::to_string(step.length / 2) + " bytes (LENGTH " +
           std::to_string(step.length) + ")";
  return "at least " + std::to_string(step.length / 2 + 1) + " bytes (LENGTH above " +
         std::to_string(step.length) + ")";
}

// How far info_bytes is from what step wants: "1 byte missing", "2 bytes too many", or "".
std::string miss_text(const kar::PollStep& step, unsigned info_bytes) {
  const unsigned least = step.exact ? step.length / 2 : step.length / 2 + 1;
  auto bytes = [](unsigned n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); };
  if (info_bytes < least) return bytes(least - info_bytes) + " missing";
  if (step.exact && info_bytes > least) return bytes(info_bytes - least) + " too many";
  return "";
}

// Hands decoded to the plug-in's device as the reply awaited at step; true when it takes it
// (it asks on, or completes the round and publishes), false when it ends the exchange.
// quiet: the plug-in's own lines go to stderr, so that stdout keeps only JSON.
bool plugin_takes(SMDSPDevice& device, const kar::PollStep& step,
                  std::vector<unsigned char> decoded, bool quiet) {
  PMBusProtocol& protocol = dynamic_cast<PMBusProtocol&>(device);
  standin::host().recording = true;
  standin::host().calls.clear();
  protocol.poll_step = step.step;
  protocol.reply = decoded.data();
  std::fflush(stdout);
  const int saved = quiet ? dup(STDOUT_FILENO) : -1;
  if (saved >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
  const int goes_on = protocol.process_payload();
  std::fflush(stdout);
  if (saved >= 0) {
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
  protocol.reply = nullptr;
  const bool published = !standin::host().calls_of<standin::RecordPublished>().empty();
  standin::host().calls.clear();
  return goes_on == 1 || published;
}

}  // namespace

ExitStatus scan_line(const Options& options) {
  const auto lock = hold_port(options);
  LineProber prober(options.port, options.baud, kVer);
  tools::install_stop_handlers();
  const unsigned total = options.scan_last - options.scan_first + 1;
  unsigned tried = 0;
  unsigned found = 0;
  for (unsigned address = options.scan_first; address <= options.scan_last; ++address) {
    if (tools::stop_requested()) break;
    const auto answer = prober.ask(address, kar::kFirstRequest, {}, options.scan_timeout_ms);
    ++tried;
    if (answer) {
      ++found;
      const unsigned ver = answer->decoded[pmbus_reply::kVer];
      const unsigned rtn = answer->decoded[pmbus_reply::kRtn];
      if (options.json) {
        Json::Value line(Json::objectValue);
        line["event"] = "unit";
        line["address"] = address;
        line["ver"] = hex2(ver);
        line["rtn"] = hex2(rtn);
        line["latency_ms"] = static_cast<Json::Int64>(answer->latency_ms);
        print_json(line);
      } else {
        std::printf("address %3u  VER %s  RTN %s  answered in %ld ms\n", address,
                    hex2(ver).c_str(), rtn_text(static_cast<int>(rtn)).c_str(),
                    answer->latency_ms);
        std::fflush(stdout);
      }
    }
    if (tried % kProgressEvery == 0 || tried == total)
      std::fprintf(stderr, "scan: %u of %u addresses tried, %u answered\n", tried, total, found);
  }
  if (options.json) {
    Json::Value line(Json::objectValue);
    line["event"] = "scan";
    line["tried"] = tried;
    line["answered"] = found;
    print_json(line);
  } else {
    std::printf("%u of %u addresses answered\n", found, tried);
  }
  return found > 0 ? ExitStatus::kOk : ExitStatus::kNoRound;
}

ExitStatus probe_unit(const Options& options, const std::string& plugin_path) {
  const auto lock = hold_port(options);
  const unsigned address = options.addresses.front();
  const Plugin plugin(plugin_path);
  std::unique_ptr<SMDSPDevice> judge = plugin.create_device();  // no line: it only judges
  LineProber prober(options.port, options.baud, kVer);
  const int listen_ms = options.reply_timeout_ms * kLateFactor;
  bool all_good = true;
  std::string first_problem;
  std::vector<unsigned char> setpoints;  // the unit's own, from its 0x47 reply
  unsigned char cid2 = kar::kFirstRequest;
  for (const kar::PollStep& step : kar::kPollSteps) {
    const auto answer = prober.ask(address, cid2, {}, listen_ms);
    Json::Value line(Json::objectValue);
    line["event"] = "probe";
    line["request"] = hex2(cid2);
    std::string verdict;
    bool good = false;
    if (!answer) {
      verdict = "no reply within " + std::to_string(listen_ms) + " ms";
    } else {
      const std::vector<unsigned char>& decoded = answer->decoded;
      const unsigned rtn = decoded[pmbus_reply::kRtn];
      const unsigned info = pmbus_reply::info_length(decoded.data()) / 2;
      const bool taken = plugin_takes(*judge, step, decoded, options.json);
      const bool late = answer->latency_ms > options.reply_timeout_ms;
      line["rtn"] = hex2(rtn);
      line["info_bytes"] = info;
      line["taken"] = taken;
      line["latency_ms"] = static_cast<Json::Int64>(answer->latency_ms);
      line["echo"] = answer->echoed;
      if (!taken) {
        line["wants"] = wanted_text(step);
        const std::string miss = miss_text(step, info);
        verdict = "not taken: INFO of " + std::to_string(info) + " bytes, the plug-in wants " +
                  wanted_text(step) + (miss.empty() ? "" : ", " + miss);
        if (rtn != 0) verdict += "; the unit refused it with RTN " + rtn_text(static_cast<int>(rtn));
      } else if (rtn != 0) {
        verdict = "taken as data although the unit refused it with RTN " +
                  rtn_text(static_cast<int>(rtn)) + " (the plug-in does not look at RTN)";
      } else if (late) {
        verdict = "late: answered after " + std::to_string(answer->latency_ms) +
                  " ms, beyond the reply time-out of " + std::to_string(options.reply_timeout_ms) +
                  " ms";
      } else {
        verdict = "good";
        good = true;
      }
      if (cid2 == 0x47 && decoded.size() >= pmbus_reply::kInfo + 4)
        setpoints.assign(decoded.begin() + pmbus_reply::kInfo,
                         decoded.begin() + pmbus_reply::kInfo + 4);
    }
    line["verdict"] = verdict;
    if (!good && all_good) first_problem = hex2(cid2) + ": " + verdict;
    all_good = all_good && good;
    if (options.json) {
      print_json(line);
    } else if (!answer) {
      std::printf("CID2 %s  %s\n", hex2(cid2).c_str(), verdict.c_str());
    } else {
      std::printf("CID2 %s  RTN %s  INFO %u bytes  %s  %ld ms%s  %s\n", hex2(cid2).c_str(),
                  line["rtn"].asCString(), line["info_bytes"].asUInt(),
                  line["taken"].asBool() ? "taken" : "not taken", answer->latency_ms,
                  answer->echoed ? "  echo" : "", verdict.c_str());
    }
    std::fflush(stdout);
    cid2 = step.next_cid2;
  }
  if (options.with_control) {
    // The setpoints are sent as the unit holds them: the requests are tried, the unit's
    // settings stay. Switching is not tried: "off" would stop a working unit.
    const kar::ControlRequest* kinds[] = {kar::control_request(kar::kCodeTemperature),
                                          kar::control_request(kar::kCodeHumidity)};
    for (std::size_t i = 0; i < 2 && setpoints.size() == 4; ++i) {
      const std::vector<unsigned char> info{kinds[i]->selector, setpoints[2 * i],
                                            setpoints[2 * i + 1]};
      const auto answer = prober.ask(address, kinds[i]->cid2, info, listen_ms);
      const std::string verdict =
          !answer ? "no reply within " + std::to_string(listen_ms) + " ms"
          : answer->decoded[pmbus_reply::kRtn] == 0
              ? "carried out"
              : "refused with RTN " + rtn_text(answer->decoded[pmbus_reply::kRtn]);
      if (verdict != "carried out" && all_good) first_problem = "control " + hex2(kinds[i]->cid2) + ": " + verdict;
      all_good = all_good && verdict == "carried out";
      if (options.json) {
        Json::Value line(Json::objectValue);
        line["event"] = "probe";
        line["request"] = hex2(kinds[i]->cid2);
        line["control_code"] = kinds[i]->code;
        line["verdict"] = verdict;
        print_json(line);
      } else {
        std::printf("control code %d (CID2 %s, the unit's own setpoint)  %s\n", kinds[i]->code,
                    hex2(kinds[i]->cid2).c_str(), verdict.c_str());
      }
    }
  }
  const std::string summary = all_good ? "the plug-in will work with this unit"
                                       : "the plug-in will not work with this unit as it answers: " + first_problem;
  if (options.json) {
    Json::Value line(Json::objectValue);
    line["event"] = "verdict";
    line["good"] = all_good;
    line["text"] = summary;
    print_json(line);
  } else {
    std::printf("%s\n", summary.c_str());
  }
  return all_good ? ExitStatus::kOk : ExitStatus::kNotCarriedOut;
}
