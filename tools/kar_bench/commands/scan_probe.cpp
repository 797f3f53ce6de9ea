// scan: which addresses of a line answer; probe: whether the plug-in takes what one unit
// answers to each of its requests, judged by the plug-in itself and by its own poll table.
#include "tools/kar_bench/commands/scan_probe.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "control/control_request.h"
#include "device/kar_codes.h"
#include "host/pmbus_protocol.h"
#include "standin_host/host_log.h"
#include "tools/common/hex_text.h"
#include "tools/kar_bench/ground/bench_error.h"
#include "tools/kar_bench/commands/commands.h"
#include "tools/kar_bench/views/sinks.h"
#include "tools/kar_bench/files/field_map.h"
#include "tools/kar_bench/session/line_prober.h"
#include "tools/kar_bench/session/lost_round.h"
#include "tools/kar_bench/session/plugin.h"
#include "tools/kar_bench/session/plugin_stdout.h"
#include "tools/kar_bench/session/port_lock.h"
#include "tools/kar_bench/ground/reply_latency.h"
#include "tools/kar_bench/ground/unit_state.h"
#include "tools/kar_bench/ground/setpoint_check.h"
#include "tools/kar_bench/ground/record_fields.h"
#include "tools/common/stop_signal.h"
#include "yd1363_line/frame_trace.h"

namespace bench {

namespace {

constexpr unsigned kProgressEvery = 16;    // addresses between two progress lines
constexpr int kLateFactor = 3;             // probe listens this many reply time-outs

// Where scan and probe say what they found: stdout, in the form the options ask for.
std::unique_ptr<EventSink> findings_sink(const Options& options) {
  static const FieldMap none;
  return make_sink(stdout, none, sink_view(options));
}

// What came in place of a reply to the probe, which listens longer than a poll round does: a
// silence names both waits, so that it reads beside the line's reply time-out.
std::string probe_heard_text(const Hearing& heard, unsigned address, int reply_timeout_ms) {
  std::string text = heard_text(heard, address, reply_timeout_ms * kLateFactor);
  if (!heard.anything())
    text += " (" + std::to_string(kLateFactor) + " reply time-outs of " +
            std::to_string(reply_timeout_ms) + " ms)";
  return text;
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
// (it asks on, or completes the round and publishes), false when it ends the exchange. What the
// plug-in writes meanwhile goes to plugin_lines; a record it publishes to published.
bool plugin_takes(SMDSPDevice& device, const kar::PollStep& step,
                  std::vector<unsigned char> decoded, std::vector<std::string>& plugin_lines,
                  std::vector<unsigned char>& published) {
  PMBusProtocol& protocol = dynamic_cast<PMBusProtocol&>(device);
  standin::host().recording = true;
  standin::host().calls.clear();
  protocol.poll_step = step.step;
  protocol.reply = decoded.data();
  int goes_on = 0;
  {
    PluginStdout caught;
    goes_on = protocol.process_payload();
    plugin_lines = caught.take();
  }
  protocol.reply = nullptr;
  const auto records = standin::host().calls_of<standin::RecordPublished>();
  if (!records.empty()) published = records.back().data;
  standin::host().calls.clear();
  return goes_on == 1 || !records.empty();
}

// The frame dump of -v, beside the JSON lines or the text.
void trace_if_verbose(const Options& options) {
  if (options.verbose) yd1363::set_frame_trace(options.json ? stderr : stdout, true);
}

// The addresses a scan tries: those of --address, else the range.
std::vector<unsigned> scan_addresses(const Options& options) {
  if (options.addresses_given) return options.addresses;
  std::vector<unsigned> all;
  for (unsigned address = options.scan_first; address <= options.scan_last; ++address)
    all.push_back(address);
  return all;
}

// One address that answered: with a good reply (VER, RTN, when) or with something else.
ScanAnswer scan_answer(const Options& options, unsigned address, const Hearing& heard) {
  ScanAnswer answer;
  answer.address = address;
  answer.good = heard.reply.has_value();
  if (heard.reply) {
    answer.ver = heard.reply->decoded[pmbus_reply::kVer];
    answer.rtn = heard.reply->decoded[pmbus_reply::kRtn];
    answer.first_ms = heard.reply->first_ms;
    answer.latency_ms = heard.reply->latency_ms;
  } else {
    answer.heard = heard_text(heard, address, options.scan_timeout_ms);
    answer.silent = !heard.anything();
  }
  return answer;
}

// An address asked before whose reply came after the scan's time-out: at its own address.
ScanAnswer late_answer(const Options& options, const LateAnswer& late) {
  ScanAnswer answer;
  answer.address = late.address;
  answer.late = true;
  answer.first_ms = late.first_ms;
  answer.latency_ms = late.latency_ms;
  answer.heard = "late: answered after " + std::to_string(late.first_ms) +
                 " ms, beyond the --scan-timeout of " + std::to_string(options.scan_timeout_ms) +
                 " ms";
  return answer;
}

// Notes what the line's settling after the port opened heard, with the first request.
void note_settling(const Hearing& heard, EventSink& sink) {
  if (heard.before_first > 0) sink.note(kBeforeFirstNote);
  if (heard.never_quiet) sink.note(kNeverQuietNote);
}

// A --scan-timeout that the latest of the late replies began well within.
long scan_timeout_for(long latest_first_ms) {
  constexpr long kStepMs = 100, kMarginMs = 50;
  return ((latest_first_ms + kMarginMs) / kStepMs + 1) * kStepMs;
}

}  // namespace

ExitStatus scan_line(const Options& options) {
  tools::install_stop_handlers();
  const auto lock = hold_port(options.port, options.lock_dir);
  LineProber prober(options.port, options.baud, kar::kVer, options.scan_timeout_ms);
  // Every address asked is asked once: a reply of it that comes at any later time of the scan
  // is its late reply.
  constexpr int kWholeScanMs = 24 * 3600 * 1000;
  prober.set_settle_ms(kWholeScanMs);
  trace_if_verbose(options);
  const std::unique_ptr<EventSink> sink = findings_sink(options);
  const std::vector<unsigned> addresses = scan_addresses(options);
  const unsigned total = static_cast<unsigned>(addresses.size());
  unsigned tried = 0;
  unsigned answered = 0;
  ReplyLatency latency;
  bool interrupted = false;
  unsigned late = 0;
  long latest_first_ms = 0;
  auto show_late_ones = [&](const Hearing& heard) {
    for (const LateAnswer& answer : heard.late) {
      ++late;
      latest_first_ms = std::max(latest_first_ms, answer.first_ms);
      sink->scan_answer(late_answer(options, answer));
    }
  };
  std::optional<BenchError> failed;  // the line failed: the scan ends with what it found
  unsigned stopped_at = 0;
  for (const unsigned address : addresses) {
    Hearing heard;
    try {
      heard = prober.ask(address, kar::kFirstRequest, {}, options.scan_timeout_ms);
    } catch (const BenchError& error) {
      if (error.status() != ExitStatus::kPort) throw;
      failed = error;
      stopped_at = address;
      break;
    }
    note_settling(heard, *sink);
    show_late_ones(heard);
    if (heard.interrupted) {
      interrupted = true;
      break;
    }
    ++tried;
    if (heard.anything()) {
      ++answered;
      if (heard.reply) latency.add(heard.reply->latency_ms);
    }
    // An address asked for by name is listed whatever it did; of a range, those that answered.
    if (heard.anything() || options.addresses_given)
      sink->scan_answer(scan_answer(options, address, heard));
    if (tried % kProgressEvery == 0 || tried == total)
      std::fprintf(stderr, "scan: %u of %u addresses tried, %u answered\n", tried, total, answered);
  }
  // The last address, and any asked before, may still answer late.
  if (!interrupted && !failed) {
    try {
      const Hearing heard = prober.listen(options.scan_timeout_ms);
      show_late_ones(heard);
      interrupted = heard.interrupted;
    } catch (const BenchError& error) {
      if (error.status() != ExitStatus::kPort) throw;
      failed = error;
      stopped_at = addresses.empty() ? 0 : addresses.back();
    }
  }
  if (failed)
    std::fprintf(stderr, "scan: the port failed at address %u, after %u of %u addresses, %u "
                 "answered\n", stopped_at, tried, total, answered);
  if (interrupted)
    std::fprintf(stderr, "scan: interrupted after %u of %u addresses, %u answered\n", tried,
                 total, answered);
  sink->scan_end({tried, total, answered, interrupted, latency, late, latest_first_ms,
                  scan_timeout_for(latest_first_ms), failed.has_value(), stopped_at});
  if (failed) throw *failed;
  if (interrupted) return ExitStatus::kInterrupted;
  return answered > 0 ? ExitStatus::kOk : ExitStatus::kNothingFound;
}

namespace {

// Judges what came back to the poll request of step by the plug-in's device and its poll
// table; without a good reply, the verdict says what came instead.
ProbeResult probe_poll(SMDSPDevice& judge, const kar::PollStep& step, unsigned char cid2,
                       const Options& options, unsigned address, const Hearing& heard,
                       EventSink& sink) {
  ProbeResult probed;
  probed.cid2 = cid2;
  if (!heard.reply) {
    probed.verdict = probe_heard_text(heard, address, options.reply_timeout_ms);
    return probed;
  }
  const Answer* answer = &*heard.reply;
  const std::vector<unsigned char>& decoded = answer->decoded;
  const unsigned rtn = decoded[pmbus_reply::kRtn];
  const unsigned info = pmbus_reply::info_length(decoded.data()) / 2;
  std::vector<std::string> plugin_lines;
  const bool taken = plugin_takes(judge, step, decoded, plugin_lines, probed.published);
  sink.plugin_lines(static_cast<int>(options.addresses.front()), plugin_lines);
  probed.replied = true;
  probed.ver = decoded[pmbus_reply::kVer];
  probed.rtn = static_cast<unsigned char>(rtn);
  probed.info_bytes = info;
  probed.taken = taken;
  probed.first_ms = answer->first_ms;
  probed.latency_ms = answer->latency_ms;
  probed.echo = heard.echoed;
  std::string verdict;
  if (!taken) {
    probed.wants = wanted_text(step);
    const std::string miss = miss_text(step, info);
    verdict = "not taken: INFO of " + std::to_string(info) + " bytes, the plug-in wants " +
              wanted_text(step) + (miss.empty() ? "" : ", " + miss);
    if (rtn != 0) verdict += "; the unit refused it with RTN " + rtn_text(static_cast<int>(rtn));
  } else if (rtn != 0) {
    verdict = "taken as data although the unit refused it with RTN " +
              rtn_text(static_cast<int>(rtn)) + " (the plug-in does not look at RTN)";
  } else if (answer->latency_ms > options.reply_timeout_ms) {
    verdict = "late: answered after " + std::to_string(answer->latency_ms) +
              " ms, beyond the reply time-out of " + std::to_string(options.reply_timeout_ms) +
              " ms";
  } else {
    verdict = "good";
    probed.good = true;
  }
  probed.verdict = verdict;
  return probed;
}

// Sends the temperature and humidity setpoint requests with the unit's own setpoints (the
// four INFO bytes of its 0x47 reply): the requests are tried, the unit's settings stay. As the
// unit already holds what is sent, its next record cannot show it taken: an acknowledgement is
// all there is to judge. A setpoint outside the plausible range is not written back (temp and
// humidity would refuse it too), and that is no fault of the plug-in. Switching is not tried:
// "off" would stop a working unit. Each result goes to all and to the sink as it comes. Stops
// at a stop signal, with interrupted set.
void probe_setpoints(LineProber& prober, unsigned address,
                     const std::vector<unsigned char>& setpoints, int listen_ms,
                     const SetpointPolicy& policy, bool& interrupted,
                     std::vector<ProbeResult>& all, EventSink& sink) {
  const int codes[] = {kar::kCodeTemperature, kar::kCodeHumidity};
  const SetpointKind* kinds[] = {&kTemperatureSetpoint, &kHumiditySetpoint};
  for (std::size_t i = 0; i < 2 && setpoints.size() == 4; ++i) {
    const kar::ControlRequest& request = *kar::control_request(codes[i]);
    const long tenths = static_cast<std::int16_t>(setpoints[2 * i] << 8 | setpoints[2 * i + 1]);
    char held[48];
    std::snprintf(held, sizeof held, "%.1f %s", static_cast<double>(tenths) / 10,
                  kinds[i]->unit);
    if (!plausible_tenths(*kinds[i], tenths, policy)) {
      ProbeResult skipped;
      skipped.cid2 = request.cid2;
      skipped.control_code = request.code;
      skipped.good = true;
      skipped.skipped = true;
      skipped.verdict = std::string(
          "not checked: the unit's own setpoint is outside the plausible range (it reports ") +
          held + "; " + plausible_range_text(*kinds[i], policy) + "); nothing was sent";
      all.push_back(skipped);
      sink.probe_result(skipped);
      continue;
    }
    const std::vector<unsigned char> info{request.selector, setpoints[2 * i],
                                          setpoints[2 * i + 1]};
    const Hearing heard = prober.ask(address, request.cid2, info, listen_ms);
    if ((interrupted = heard.interrupted)) break;
    const std::optional<Answer>& answer = heard.reply;
    ProbeResult probed;
    probed.cid2 = request.cid2;
    probed.control_code = request.code;
    probed.good = answer && answer->decoded[pmbus_reply::kRtn] == 0;
    probed.verdict =
        !answer       ? probe_heard_text(heard, address, listen_ms / kLateFactor)
        : probed.good ? std::string("acknowledged, not checked (wrote back ") + held + ")"
                      : "refused with RTN " + rtn_text(answer->decoded[pmbus_reply::kRtn]);
    all.push_back(probed);
    sink.probe_result(probed);
  }
}

}  // namespace

ExitStatus probe_unit(const Options& options, const std::string& plugin_path) {
  tools::install_stop_handlers();
  const auto lock = hold_port(options.port, options.lock_dir);
  const unsigned address = options.addresses.front();
  const Plugin plugin(plugin_path);
  std::unique_ptr<SMDSPDevice> judge = plugin.create_device();  // no line: it only judges
  LineProber prober(options.port, options.baud, kar::kVer, options.reply_timeout_ms);
  trace_if_verbose(options);
  const std::unique_ptr<EventSink> sink = findings_sink(options);
  const int listen_ms = options.reply_timeout_ms * kLateFactor;
  std::vector<ProbeResult> probes;
  ReplyLatency latency;
  std::vector<unsigned char> setpoints;  // the unit's own, from its 0x47 reply
  std::vector<unsigned char> record;     // the one the plug-in published from the replies
  std::vector<std::string> line_extras;  // what else came back: noise, others' frames
  bool interrupted = false;
  bool silent = false;
  std::optional<BenchError> failed;  // the line failed: the probe ends with the steps done
  unsigned char cid2 = kar::kFirstRequest;
  try {
    for (const kar::PollStep& step : kar::kPollSteps) {
      const Hearing heard = prober.ask(address, cid2, {}, listen_ms);
      note_settling(heard, *sink);
      if ((interrupted = heard.interrupted)) break;
      probes.push_back(probe_poll(*judge, step, cid2, options, address, heard, *sink));
      sink->probe_result(probes.back());
      if (heard.reply) latency.add(heard.reply->latency_ms);
      if (!probes.back().published.empty()) record = probes.back().published;
      if (!heard.others.empty() || heard.stray_bytes > 0)
        line_extras.push_back(heard_text(heard, address, listen_ms));
      // An address that says nothing to the first request is not asked the others.
      if ((silent = probes.size() == 1 && !heard.anything())) break;
      // The setpoints lead the group of sys_param.
      const std::optional<Answer>& answer = heard.reply;
      if (answer && step.offset == offsetof(KAR_t, sys_param) &&
          answer->decoded.size() >= pmbus_reply::kInfo + 4)
        setpoints.assign(answer->decoded.begin() + pmbus_reply::kInfo,
                         answer->decoded.begin() + pmbus_reply::kInfo + 4);
      cid2 = step.next_cid2;
    }
    if (options.with_control && !interrupted && !silent)
      probe_setpoints(prober, address, setpoints, listen_ms, options.setpoint, interrupted, probes,
                      *sink);
  } catch (const BenchError& error) {
    if (error.status() != ExitStatus::kPort) throw;
    failed = error;
  }
  std::string first_problem;
  for (const ProbeResult& probed : probes)
    if (!probed.good && first_problem.empty())
      first_problem = tools::hex_byte(probed.cid2) + ": " + probed.verdict;
  const bool all_good = first_problem.empty() && !interrupted && !failed;
  std::string summary =
      silent ? "address " + std::to_string(address) + " is silent: " + first_problem +
                   "; the other requests were not sent"
      : first_problem.empty()
          ? "the plug-in will work with this unit"
          : "the plug-in will not work with this unit as it answers: " + first_problem;
  if (interrupted)
    summary = probes.empty() ? "interrupted before the first reply was judged"
              : "interrupted after " + std::to_string(probes.size()) + " request(s): " +
                    (first_problem.empty() ? "every reply so far was good" : summary);
  if (failed)
    summary = "the port failed after " + std::to_string(probes.size()) + " request" +
              (probes.size() == 1 ? "" : "s") + ": " +
              (first_problem.empty() ? "every reply so far was good"
                                     : "the first problem: " + first_problem);
  ProbeVerdict verdict{all_good, interrupted, failed.has_value(), summary, latency, std::nullopt};
  // Beside the verdict on the line, what the unit itself says.
  if (!silent)
    verdict.unit = unit_state(record.size() == kRecordSize ? record.data() : nullptr,
                              line_extras, options.setpoint);
  sink->probe_verdict(verdict);
  if (failed) throw *failed;
  if (interrupted) return ExitStatus::kInterrupted;
  return all_good ? ExitStatus::kOk : ExitStatus::kNotCarriedOut;
}

}  // namespace bench
