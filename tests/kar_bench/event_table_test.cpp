// kar-bench's events are named once (tools/kar_bench/views/events.h): the report's renderer reads
// or knowingly passes over every one (readme_tables_test.cpp checks the README's table). An
// event missing or left over on either side fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include <json/reader.h>

#include "tools/kar_bench/views/events.h"

namespace {

std::set<std::string> all_kinds() {
  std::set<std::string> names;
  for (const bench::EventKind& kind : bench::event_kinds()) names.insert(kind.name);
  return names;
}

// What the report's renderer reads (kar_events.py's HANDLERS) and passes over on purpose (its
// SKIPPED).
Json::Value renderer_events() {
  const std::string command =
      "/usr/bin/python3 -c '"
      "import importlib.util, json, os, sys\n"
      "path = sys.argv[1]\n"
      "sys.path.insert(0, os.path.dirname(path))\n"
      "found = importlib.util.spec_from_file_location(\"kar_events\", path)\n"
      "module = importlib.util.module_from_spec(found)\n"
      "found.loader.exec_module(module)\n"
      "print(json.dumps({\"handled\": sorted(module.HANDLERS), "
      "\"skipped\": sorted(module.SKIPPED)}))' "
      KAR_SOURCE_DIR "/tools/kar_bench/helpers/kar_events.py";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  if (pipe != nullptr) {
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
      out.append(chunk, got);
    pclose(pipe);
  }
  Json::Value parsed;
  std::istringstream in(out);
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &parsed, &errors)) ADD_FAILURE() << "read " << out;
  return parsed;
}

std::set<std::string> as_set(const Json::Value& array) {
  std::set<std::string> names;
  for (const Json::Value& name : array) names.insert(name.asString());
  return names;
}

TEST(EventTable, TheReportReadsOrKnowinglySkipsEveryEventAndNoOther) {
  const Json::Value events = renderer_events();
  const std::set<std::string> handled = as_set(events["handled"]);
  const std::set<std::string> skipped = as_set(events["skipped"]);
  std::set<std::string> both;
  for (const std::string& name : handled)
    if (skipped.count(name) != 0) both.insert(name);
  EXPECT_EQ(both, std::set<std::string>{}) << "read and skipped at once";
  std::set<std::string> known = handled;
  known.insert(skipped.begin(), skipped.end());
  EXPECT_EQ(known, all_kinds());
}

}  // namespace
