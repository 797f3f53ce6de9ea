// The renderer's tests write the events of a run as the parts of a live report do; this passes
// them through the gathering kar-bench report does as they come (views/unit_gathering.h), so
// that the renderer is fed what it is fed in a report: the records, alarms and lost rounds of
// each unit gathered into one "gathered" event, handed on before "report_end" (or at the end).
//
// usage: kar_gather_events < EVENTS > EVENTS
#include <iostream>
#include <memory>
#include <string>

#include <json/reader.h>

#include "tools/kar_bench/views/unit_gathering.h"

int main() {
  bench::EventGatherings gatherings;
  const Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  bool handed_on = false;
  auto hand_on = [&] {
    for (const std::string& line : gatherings.lines()) std::cout << line << "\n";
    handed_on = true;
  };
  for (std::string text; std::getline(std::cin, text);) {
    Json::Value line;
    if (!reader->parse(text.data(), text.data() + text.size(), &line, nullptr) ||
        !line.isObject()) {
      std::cerr << "kar_gather_events: not an event: " << text << "\n";
      return 2;
    }
    if (line["event"].asString() == "report_end") hand_on();
    if (line.isMember("unit") && gatherings.take(line, line["unit"].asInt())) continue;
    std::cout << text << "\n";
  }
  if (!handed_on) hand_on();
  return 0;
}
