// A tool's command line as a table. Each row names an option, the value it takes, its default
// and its help line, and sets it; the parser walks the rows and --help is printed from them, so
// the two cannot drift apart. Both tools read their options so and say what they refuse in
// the same words. A value comes as "--opt VALUE" or "--opt=VALUE"; numbers are decimal or hex
// with 0x (tools/common/numbers.h), never octal.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tools/common/numbers.h"

namespace tools {

// A command line that cannot be taken; what() says why: "unknown option --colour",
// "--rounds needs a value", "--json takes no value", "--baud takes ..., not '12345'".
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a row sets its value into the settings S.
template <typename S>
struct Setter {
  // Takes the value; returns "" when taken, else what the option takes ("a number from 1 to
  // 3600000"), for the message.
  std::function<std::string(S&, const std::string&)> take;
  // The value in settings as text, for the help's default; empty: nothing to show.
  std::function<std::string(const S&)> show;

  Setter() = default;
  template <typename F, typename = std::enable_if_t<
                            std::is_invocable_r_v<std::string, F, S&, const std::string&>>>
  Setter(F f) : take(std::move(f)) {}  // NOLINT: a bare lambda is a setter
  Setter(std::function<std::string(S&, const std::string&)> t,
         std::function<std::string(const S&)> s)
      : take(std::move(t)), show(std::move(s)) {}
};

template <typename S>
struct Option {
  const char* name;        // "--baud"; aliases separated by ", ": "-h, --help"
  const char* value_name;  // "N", "PATH"; nullptr: a flag, which takes no value
  const char* default_text;  // "(default ...)" in the help; nullptr: what the setter shows of
                             // the default settings; "": none
  std::string help;        // one line; the help wraps it
  Setter<S> set;
  bool ends_line = false;  // --help, --version: nothing after it is read
};

template <typename S>
using OptionTable = std::vector<Option<S>>;

// Each name of a row: "-h, --help" gives "-h" and "--help".
std::vector<std::string> option_names(const char* name);

// What a number option takes, in the words of every message: "a number from LOW to HIGH".
std::string number_range_text(long long low, long long high);

// The help lines of rows, name and value name in a column, the help (and its default) wrapped
// beside them.
struct HelpRow {
  std::string left;  // "--baud N"
  std::string text;  // "the line's speed (default 9600)"
};
std::string help_lines(const std::vector<HelpRow>& rows, std::size_t column = 24);

// The setters of the usual rows.

// A text, any but empty.
template <typename S>
Setter<S> text(std::string S::*field) {
  return {[field](S& s, const std::string& v) -> std::string {
            if (v.empty()) return "a value that is not empty";
            s.*field = v;
            return "";
          },
          {}};
}

// A whole number from low to high into a field of any integer type.
template <typename S, typename T>
Setter<S> whole(T S::*field, long long low, long long high) {
  return {[field, low, high](S& s, const std::string& v) -> std::string {
            long long n = 0;
            if (!parse_whole(v, low, high, n)) return number_range_text(low, high);
            s.*field = static_cast<T>(n);
            return "";
          },
          [field](const S& s) { return std::to_string(s.*field); }};
}

// A flag: sets field to value.
template <typename S>
Setter<S> flag(bool S::*field, bool value = true) {
  return {[field, value](S& s, const std::string&) -> std::string {
            s.*field = value;
            return "";
          },
          {}};
}

// The help of the rows, one line or more each.
template <typename S>
std::string options_help(const OptionTable<S>& table) {
  const S defaults{};
  std::vector<HelpRow> rows;
  for (const Option<S>& option : table) {
    HelpRow row{option.name, option.help};
    if (option.value_name != nullptr) row.left += std::string(" ") + option.value_name;
    std::string shown = option.default_text != nullptr ? option.default_text
                        : option.set.show              ? option.set.show(defaults)
                                                       : "";
    if (!shown.empty()) row.text += " (default " + shown + ")";
    rows.push_back(row);
  }
  return help_lines(rows);
}

// Reads argv[1..] into settings by the table. Words that are not options are handed back in
// order; with takes_words false the first is refused. Once a word has come, an argument that
// starts with '-' is a word too ("-5" a value) unless it names an option. given, if not null,
// gets the row of each option met, in order. Throws UsageError.
template <typename S>
std::vector<std::string> parse_command_line(const OptionTable<S>& table, int argc,
                                            const char* const* argv, S& settings,
                                            bool takes_words,
                                            std::vector<const Option<S>*>* given = nullptr) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::size_t equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    const Option<S>* option = nullptr;
    for (const Option<S>& row : table)
      for (const std::string& alias : option_names(row.name))
        if (alias == name) option = &row;
    if (option == nullptr) {
      if (arg.size() > 1 && arg[0] == '-' && words.empty())
        throw UsageError("unknown option " + arg);
      if (!takes_words) throw UsageError("unexpected argument " + arg);
      words.push_back(arg);
      continue;
    }
    std::string value;
    if (option->value_name == nullptr) {
      if (equals != std::string::npos) throw UsageError(name + " takes no value");
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      throw UsageError(name + " needs a value");
    }
    const std::string takes = option->set.take(settings, value);
    if (!takes.empty()) throw UsageError(name + " takes " + takes + ", not '" + value + "'");
    if (given != nullptr) given->push_back(option);
    if (option->ends_line) break;
  }
  return words;
}

}  // namespace tools
