#include "benchmarks/figures_table.h"

#include <algorithm>

#include "benchmarks/round_driver.h"
#include "benchmarks/wire_time.h"

namespace benchmarks {

namespace {

std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string duration(double ns) {
  if (ns <= 0) return "not measured";
  return ns >= 1000 ? printed("%.2f us", ns / 1000) : printed("%.0f ns", ns);
}

// 12345 -> "12,345".
std::string grouped(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(i, ",");
  return (n < 0 ? "-" : "") + digits;
}

std::string count(long long n) { return n == kNotMeasured ? "not measured" : grouped(n); }
std::string bytes(long long n) { return n == kNotMeasured ? "not measured" : grouped(n) + " B"; }

std::string ratio(double plugin, double floor) {
  return plugin > 0 && floor > 0 ? printed("%.2f x", plugin / floor) : "not measured";
}

std::string heap(const HeapPerRound& h) {
  return printed("%g", h.allocations) + " (" + printed("%g", h.bytes) + " B)";
}

double quotient(long long plugin, long long floor) {
  return plugin > 0 && floor > 0 ? static_cast<double>(plugin) / static_cast<double>(floor) : 0;
}

// Instructions per device-round vary by at most this share from 1 to 1,000 devices, and each
// device holds the same heap.
constexpr double kFlatShare = 0.02;

bool flat(const Figures& f) {
  if (f.devices_ir.size() < 2 || f.memory.size() < 2) return false;
  long long least = f.devices_ir.begin()->second, most = least;
  for (const auto& [devices, ir] : f.devices_ir) {
    if (ir <= 0) return false;
    least = std::min(least, ir);
    most = std::max(most, ir);
  }
  for (const auto& [devices, memory] : f.memory)
    if (memory.heap_bytes != f.memory.begin()->second.heap_bytes || memory.round_allocations != 0)
      return false;
  return static_cast<double>(most - least) <= kFlatShare * static_cast<double>(least);
}

// A figure beside its goal. `measured` false: the figure is missing, so the goal is not met.
struct Goal {
  std::string name, figure, goal;
  bool measured, met;
};

void heading(std::FILE* out, const char* title) { std::fprintf(out, "\n%s\n", title); }

void row(std::FILE* out, const std::string& figure, const std::string& value,
         const std::string& note = "") {
  std::fprintf(out, "  %-44s %16s  %s\n", figure.c_str(), value.c_str(), note.c_str());
}

void print_goals(std::FILE* out, const Figures& f) {
  constexpr long long kSoBytes = 40960;
  constexpr double kFloorRatio = 1.3;
  constexpr long long kLoadInstructions = 200000;
  const double native = quotient(f.poll_round_ir, f.floor_round_ir);
  const double mipsel = quotient(f.mipsel_ir.poll_round, f.mipsel_ir.floor_round);
  const double allocations = f.poll_round_heap.allocations + f.cache_load_heap.allocations;
  const Goal goals[] = {
      {"kar.so for mipsel, stripped", bytes(f.mipsel_so_bytes), "<= 40,960 B",
       f.mipsel_so_bytes > 0, f.mipsel_so_bytes <= kSoBytes},
      {"plug-in / floor instructions, here", ratio(native, 1), "<= 1.30 x", native > 0,
       native <= kFloorRatio},
      {"plug-in / floor instructions, mipsel", ratio(mipsel, 1), "<= 1.30 x", mipsel > 0,
       mipsel <= kFloorRatio},
      {"allocations per steady round and cache load", printed("%g", allocations), "0", true,
       allocations == 0},
      {"growth from 1 to 1,000 devices", flat(f) ? "flat" : "not flat",
       "instructions within 2 %, same heap", !f.devices_ir.empty(), flat(f)},
      {"loading kar.so on mipsel, RTLD_LAZY", count(f.mipsel_ir.load_lazy), "<= 200,000",
       f.mipsel_ir.load_lazy > 0, f.mipsel_ir.load_lazy <= kLoadInstructions},
      {"loading kar.so on mipsel, RTLD_NOW", count(f.mipsel_ir.load_now), "<= 200,000",
       f.mipsel_ir.load_now > 0, f.mipsel_ir.load_now <= kLoadInstructions},
  };
  heading(out, "goals");
  for (const Goal& g : goals)
    row(out, g.name, g.figure,
        "goal " + g.goal + ": " + (g.measured && g.met ? "met" : "NOT MET"));
}

}  // namespace

void print_table(std::FILE* out, const Figures& f) {
  const TimeFigures& t = f.time;
  std::fprintf(out,
               "kar.so benchmarks. Times: this machine (%s), median CPU time of repeated runs.\n",
               t.machine.c_str());

  heading(out,
          "one poll round: RefreshStatus, 5 replies, completion (stand-in host, recording off)");
  row(out, "round as driven", f.round_complete ? "complete" : "INCOMPLETE", f.round_seen);
  row(out, "poll round: time", duration(t.poll_round_ns));
  row(out, "poll round: instructions", count(f.poll_round_ir), "callgrind, per round");
  row(out, "floor round: time", duration(t.floor_round_ns),
      "the bare host calls: base RefreshStatus, write_pmbus_cmd x5, the local");
  row(out, "", "", "time (time, localtime_r), get_ttime, SendSP, Reset,");
  row(out, "", "", "CheckThresholdBool x66, DoBatchCheckThreshold, SaveDeviceHistory");
  row(out, "floor round: instructions", count(f.floor_round_ir));
  row(out, "plug-in / floor: time", ratio(t.poll_round_ns, t.floor_round_ns));
  row(out, "plug-in / floor: instructions",
      ratio(static_cast<double>(f.poll_round_ir), static_cast<double>(f.floor_round_ir)));
  row(out, "\"rvSize is \" line alone: time", duration(t.line_ns),
      "part of every completion; one flush (write) to stdout, here /dev/null");
  row(out, "cache load: time", duration(t.cache_load_ns), "LoadFromCache of 95 bytes");
  row(out, "cache load: instructions", count(f.cache_load_ir));
  row(out, "recorded round: time", duration(t.recorded_round_ns),
      "the poll round with the stand-in host's call log on (tests, kar-bench)");
  row(out, "recorded round: instructions", count(f.recorded_round_ir));
  row(out, "call log on / off: time", ratio(t.recorded_round_ns, t.poll_round_ns));
  row(out, "call log on / off: instructions",
      ratio(static_cast<double>(f.recorded_round_ir), static_cast<double>(f.poll_round_ir)));

  heading(out, "on the controller's instruction set: mipsel, counted under qemu-user");
  row(out, "poll round: instructions", count(f.mipsel_ir.poll_round), "per round");
  row(out, "floor round: instructions", count(f.mipsel_ir.floor_round),
      "the same bare host calls and clock read");
  row(out, "plug-in / floor: instructions",
      ratio(static_cast<double>(f.mipsel_ir.poll_round),
            static_cast<double>(f.mipsel_ir.floor_round)));
  row(out, "cache load: instructions", count(f.mipsel_ir.cache_load));
  row(out, "loading kar.so, RTLD_LAZY: instructions", count(f.mipsel_ir.load_lazy),
      "dlopen, get_providers, create, once per process; functions bound");
  row(out, "", "", "at their first call");
  row(out, "loading kar.so, RTLD_NOW: instructions", count(f.mipsel_ir.load_now),
      "the same with every symbol bound by dlopen");

  heading(out, "heap: allocations (bytes) per steady piece of work, after a warm-up round; goal 0");
  const std::string over = "over " + grouped(f.heap_rounds) + " rounds";
  row(out, "poll round", heap(f.poll_round_heap), over);
  row(out, "cache load", heap(f.cache_load_heap), over);
  row(out, "floor round", heap(f.floor_round_heap), "the stand-in host alone");
  row(out, "recorded round", heap(f.recorded_round_heap),
      "the call log's copies of the texts and records; not a goal");

  heading(out, "growth: devices in one process, each polled one round in turn");
  for (const auto& [devices, memory] : f.memory) {
    const auto time = t.ns_per_device_round.find(devices);
    const auto ir = f.devices_ir.find(devices);
    const std::string name = grouped(devices) + (devices == 1 ? " device" : " devices");
    row(out, name + ": time per device-round",
        duration(time == t.ns_per_device_round.end() ? 0 : time->second));
    row(out, name + ": instructions per device-round",
        count(ir == f.devices_ir.end() ? kNotMeasured : ir->second));
    row(out, name + ": heap per device", bytes(static_cast<long long>(memory.heap_bytes)),
        printed("%g allocations, the object included; ", memory.heap_allocations) +
            printed("%g allocations per device-round", memory.round_allocations));
  }

  heading(out, "footprint");
  row(out, "kar.so for mipsel, stripped", bytes(f.mipsel_so_bytes));
  row(out, "one device object on mipsel: sizeof(KAR)", bytes(f.mipsel_kar_size));
  row(out, "one device object here: sizeof(KAR)", bytes(static_cast<long long>(f.native_kar_size)),
      "its heap in all, the object included: see growth");
  row(out, "loading kar.so here: heap", bytes(static_cast<long long>(f.load.bytes)),
      grouped(static_cast<long long>(f.load.allocations)) +
          " allocations, once per process: static tables and the loader's bookkeeping");

  heading(out, "the line");
  const double wire_ns = wire_seconds(f.wire_chars) * 1e9;
  row(out, "one round at 9600 baud 8N1", printed("%.1f ms", wire_ns / 1e6),
      grouped(f.wire_chars) +
          " characters: 5 requests, 5 replies of the shortest accepted lengths");
  row(out, "plug-in time per round / wire time",
      t.poll_round_ns > 0 ? printed("%.5f %%", 100 * t.poll_round_ns / wire_ns) : "not measured",
      "time of this machine");

  print_goals(out, f);
}

}  // namespace benchmarks
