#include "tools/kar_sim/sim_outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <sstream>
#include <vector>

#include "tools/common/json_file.h"
#include "tools/common/replace_file.h"
#include "tools/kar_sim/scenario.h"

namespace sim {

namespace {

constexpr char kPseudoTerminals[] = "/dev/pts/";

}  // namespace

bool is_request_log_text(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  bool any = false;
  while (std::getline(lines, line)) {
    Json::Value request;
    std::string error;
    if (tools::parse_json_text(line, request, error) != tools::JsonProblem::kNone ||
        !request.isObject() || !request.isMember("adr") || !request.isMember("fault"))
      return false;
    any = true;
  }
  return any || text.empty();
}

OutputsCheck check_outputs(const SimOptions& options, std::string& message) {
  struct Output {
    const char* option;
    const std::string& path;
  };
  const Output outputs[] = {{"--log", options.log_path},
                            {"--state-out", options.state_out_path},
                            {"--link", options.link_path}};
  for (const Output& a : outputs)
    for (const Output& b : outputs)
      if (&a < &b && !a.path.empty() && !b.path.empty() && tools::same_file(a.path, b.path)) {
        message = a.path + " is given as " + a.option + " and as " + b.option +
                  "; give each output a file of its own";
        return OutputsCheck::kSamePath;
      }
  std::vector<tools::RunInput> inputs{{"the scenario it serves", options.scenario_path}};
  for (const auto& unit : options.unit_scenarios)
    inputs.push_back({"the scenario it serves", unit.second});
  for (const Output& output : outputs)
    if (const tools::RunInput* input =
            output.path.empty() ? nullptr : tools::input_named(output.path, inputs)) {
      message = output.path + " is given as " + output.option + " and is " + input->what +
                "; give each output a file of its own";
      return OutputsCheck::kSamePath;
    }
  struct Kind {
    const std::string& path;
    const char* kind;
    tools::OwnKind own;
  };
  const Kind kinds[] = {{options.log_path, "a kar-sim request log", is_request_log_text},
                        {options.state_out_path, "a kar-sim state file", is_state_text}};
  for (const Kind& kind : kinds) {
    if (kind.path.empty()) continue;
    const std::string problem =
        tools::output_problem(kind.path, kind.kind, kind.own, options.overwrite);
    if (!problem.empty()) {
      message = kind.path + " " + problem;
      return OutputsCheck::kNotOurs;
    }
  }
  struct stat st {};
  if (!options.link_path.empty() && lstat(options.link_path.c_str(), &st) == 0 &&
      !S_ISLNK(st.st_mode)) {
    message = "--link " + options.link_path +
              " is there and is not a symbolic link; it is left untouched (give a free name)";
    return OutputsCheck::kLinkTaken;
  }
  // A link to a pseudo-terminal that is still there is another program's line: the node goes
  // when the program that holds its master ends.
  char target[PATH_MAX] = {};
  const ssize_t n = options.link_path.empty()
                        ? -1
                        : readlink(options.link_path.c_str(), target, sizeof target - 1);
  if (n > 0 && std::string(target).rfind(kPseudoTerminals, 0) == 0 &&
      stat(options.link_path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
    message = "--link " + options.link_path + " points at " + target +
              ", the line of a program that still runs (another kar-sim?); it is left "
              "untouched (give another name, or end that program first)";
    return OutputsCheck::kLinkTaken;
  }
  return OutputsCheck::kFine;
}

}  // namespace sim
