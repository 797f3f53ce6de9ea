#include "tools/simulator/sim_outputs.h"

#include <sys/stat.h>

#include <sstream>
#include <vector>

#include "tools/common/json_file.h"
#include "tools/common/replace_file.h"
#include "tools/simulator/scenario.h"

namespace sim {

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
  return OutputsCheck::kFine;
}

}  // namespace sim
