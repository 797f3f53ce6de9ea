// What a history becomes for people: decode in its forms, a table for spreadsheets with the
// field map's names, a picture; and the brief view of a run.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/e2e/bench_fixture.h"

namespace {

// Read in binary, so that records and images keep their bytes. A file that does not open gives an
// empty string.
std::string contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A newline at the end of the text adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits at every comma and knows no quoting. An empty cell in the middle is kept but one at the
// very end is dropped: "a,,b," gives "a", "" and "b". A row whose last column is empty would thus
// come out shorter than its header.
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, ',');) out.push_back(cell);
  return out;
}

class HistoryOutput : public BenchOnPty {
 protected:
  // A history of two rounds of the distinctive scenario, whose alarm bits set four alarms.
  std::string two_rounds() {
    // Failures come back as an empty path because ASSERT macros work only in functions that return
    // void; each caller asserts that the path is not empty.
    const std::string history = path("history.bin");
    if (start_unit({"--scenario", write_json("unit.json", distinctive_scenario())}).empty())
      return {};
    return bench({"--history", history, "--rounds", "2"}).exit_status == 0 ? history : "";
  }

  // The entries differ on purpose: analog[0] has a unit and a scale, analog[2] is only signed, and
  // analog[1] is left out so that a test can see an unmapped field.
  std::string field_map() {
    Json::Value map(Json::objectValue);
    map["analog[0]"]["name"] = "return air temperature";
    map["analog[0]"]["unit"] = "°C";
    map["analog[0]"]["scale"] = 0.1;
    map["analog[2]"]["name"] = "fan speed";
    map["analog[2]"]["signed"] = true;
    return write_json("fields.json", map);
  }
};

struct DecodeCase {
  const char* what;
  std::vector<std::string> args;  // "{file}" is the file made for the case
  int exit_status;
  const char* out;                // a part of stdout, or of stderr when exit_status is not 0
};

TEST_F(HistoryOutput, DecodeTakesAHistoryARawStreamOrNothingAndRefusesTheRest) {
  const std::string history = two_rounds();
  ASSERT_FALSE(history.empty());
  const std::string raw = path("raw.bin");
  const std::string bytes = contents(history);
  // Counted from the end, two records of 95 bytes are the last 190 bytes, whatever the length of
  // the header, which varies with the port's path. What is left has no header, so it decodes only
  // with --raw.
  std::ofstream(raw, std::ios::binary) << bytes.substr(bytes.size() - 2 * 95);
  std::ofstream(path("empty.bin"), std::ios::binary);
  mkdir(path("folder").c_str(), 0755);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);

  const DecodeCase cases[] = {
      {"history", {"decode", history}, 0, "2 records"},
      {"raw stream", {"decode", "--raw", raw}, 0, "2 records"},
      {"raw stream without --raw", {"decode", raw}, 6,
       "does not start with the kar-bench history header"},
      {"empty file", {"decode", path("empty.bin")}, 0, "0 records"},
      {"folder", {"decode", path("folder")}, 6, "is a folder, not a file"},
      {"FIFO", {"decode", path("fifo")}, 6, "is not a regular file"},
      {"missing", {"decode", path("none.bin")}, 6, "does not exist"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The program is run directly, since the text it prints for people is what is checked here,
    // not its events.
    const Finished run = run_program(KAR_BENCH_PATH, c.args, kRunTimeoutS);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.err;
    // The stream searched follows the expected status, not the one that came back, so a wrong
    // status usually fails this check as well.
    EXPECT_NE((c.exit_status == 0 ? run.out : run.err).find(c.out), std::string::npos)
        << run.out << run.err;
  }
}

TEST_F(HistoryOutput, DecodeCsvIsATableHeadedByTheMappedNames) {
  const std::string history = two_rounds();
  ASSERT_FALSE(history.empty());
  const Finished run = run_program(
      KAR_BENCH_PATH, {"decode", "--csv", "--fields", field_map(), history}, kRunTimeoutS);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const auto rows = lines_of(run.out);
  // One header line and one line for each of the two records.
  ASSERT_EQ(rows.size(), 3u) << run.out;
  const auto header = cells(rows[0]);
  const auto first = cells(rows[1]);
  ASSERT_EQ(header.size(), first.size());
  // Cells are looked up by column name, so the columns may move. A name that is missing gives an
  // empty string and fails its comparison.
  std::map<std::string, std::string> row;
  for (std::size_t i = 0; i < header.size(); ++i) row[header[i]] = first[i];
  EXPECT_EQ(header[0], "record");
  EXPECT_EQ(header[1], "stamp");
  EXPECT_EQ(row["return air temperature (°C)"], "-20.0");  // -200 tenths
  EXPECT_EQ(row["fan speed"], "-200");                      // 0xFF38 read signed
  // The two setpoints have names and units although the field map does not mention them. The
  // humidity word 0x8001 is 32769, less 65536 is -32767 tenths.
  EXPECT_EQ(row["temperature setpoint (°C)"], "30.0");
  EXPECT_EQ(row["humidity setpoint (%)"], "-3276.7");       // 0x8001, signed tenths
  EXPECT_EQ(row["analog[1]"], "4660");                      // unmapped: as the record holds it
  EXPECT_EQ(row["alarms set"], "KAR_6 KAR_data_3_0 data_5_2 KAR_60");
}

// The width, height and count of distinct colours of an image, as matplotlib reads it.
std::string image_facts(const std::string& file) {
  // The array's shape is rows, columns, channels, so shape[1] is the width. Each pixel becomes a
  // tuple of its channels and the set keeps one of each colour.
  const Finished run = run_program(
      "/usr/bin/python3",
      {"-c",
       "import sys, matplotlib.image as m; a = m.imread(sys.argv[1]); "
       "print(a.shape[1], a.shape[0], len({tuple(p) for p in a.reshape(-1, a.shape[2]).tolist()}))",
       file},
      kRunTimeoutS);
  return run.exit_status == 0 ? run.out : "python failed: " + run.err;
}

TEST_F(HistoryOutput, PlotDrawsAnImageOfTheSizeAsked) {
  const Finished python =
      run_program("/usr/bin/python3", {"-c", "import matplotlib"}, kRunTimeoutS);
  if (python.exit_status != 0)
    GTEST_SKIP() << "no matplotlib for /usr/bin/python3 (scripts/install-deps.sh native)";
  const std::string history = two_rounds();
  ASSERT_FALSE(history.empty());
  const std::string png = path("history.png");
  const Finished run = run_program(KAR_BENCH_PATH, {"plot", history, "-o", png, "--size", "640x480",
                                                    "--fields", field_map()},
                                   kRunTimeoutS);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // If python failed, the text does not start with a number: the extractions leave 0 and the
  // checks fail, with python's error shown through facts.str().
  std::istringstream facts(image_facts(png));
  int width = 0, height = 0, colours = 0;
  facts >> width >> height >> colours;
  EXPECT_EQ(width, 640) << facts.str();
  EXPECT_EQ(height, 480);
  EXPECT_GT(colours, 20) << "an image of hardly any colours has nothing drawn in it";

  // An SVG is text, so its size can be read without matplotlib; this run also covers the
  // --size=value spelling.
  const std::string svg = path("history.svg");
  const Finished sized =
      run_program(KAR_BENCH_PATH, {"plot", history, "-o", svg, "--size=500x300"}, kRunTimeoutS);
  ASSERT_EQ(sized.exit_status, 0);
  // 500 x 300 px at 72/100 pt
  EXPECT_NE(contents(svg).find("viewBox=\"0 0 360 216\""), std::string::npos);

  const Finished bad =
      run_program(KAR_BENCH_PATH, {"plot", history, "-o", path("history.gif")}, kRunTimeoutS);
  EXPECT_EQ(bad.exit_status, 2) << bad.err;
}

// The numbers of the first path ("d") drawn after the element of id gid in an SVG, as x, y
// pairs; empty when there is no such element.
std::vector<std::pair<double, double>> first_path_after(const std::string& svg,
                                                        const std::string& gid) {
  std::vector<std::pair<double, double>> points;
  const std::size_t at = svg.find("id=\"" + gid + "\"");
  if (at == std::string::npos) return points;
  // The leading space matters: without it the search would match the d=" inside id=" and stop at
  // the very attribute it started from.
  const std::size_t d = svg.find(" d=\"", at);
  if (d == std::string::npos) return points;
  // d + 4 steps over the space, the d, the equals sign and the quote; the length runs up to the
  // closing quote.
  std::istringstream in(svg.substr(d + 4, svg.find('"', d + 4) - d - 4));
  std::vector<double> numbers;
  // Words without a digit are the path's letters and are skipped, so "M 10 20 L 30 20 z" gives
  // (10, 20) and (30, 20). Letters must stand apart from numbers, as std::stod throws on a word
  // such as "M10".
  for (std::string word; in >> word;)
    if (word.find_first_of("0123456789") != std::string::npos) numbers.push_back(std::stod(word));
  // A last number without a partner is dropped.
  for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
    points.emplace_back(numbers[i], numbers[i + 1]);
  return points;
}

// How often a path's drawing starts anew ("M"): a line broken once has two.
int moves_in_path_after(const std::string& svg, const std::string& gid) {
  const std::size_t at = svg.find("id=\"" + gid + "\"");
  // A missing id is passed on as npos, so the one check below covers both a missing element and a
  // missing path.
  const std::size_t d = at == std::string::npos ? at : svg.find(" d=\"", at);
  if (d == std::string::npos) return 0;
  const std::string path = svg.substr(d + 4, svg.find('"', d + 4) - d - 4);
  return static_cast<int>(std::count(path.begin(), path.end(), 'M'));
}

// The first child of process pid, 0 when it has none (yet).
pid_t first_child(pid_t pid) {
  // The kernel lists here the children started by the process's main thread, separated by spaces.
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  // Stays 0 when the list is empty or the file cannot be opened, which the caller takes as "not
  // yet".
  pid_t child = 0;
  in >> child;
  return child;
}

// Whether process pid has ended: gone, or a zombie nobody has reaped yet.
bool ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string skip, state;
  // The line looks like "123 (python3) S ...". If not even the process id can be read, the process
  // is gone.
  if (!(in >> skip)) return true;
  // The name may hold spaces, so everything up to its closing bracket is skipped in one go; the
  // next word is then the state.
  std::getline(in, skip, ')');
  in >> state;
  return state.empty() || state == "Z" || state == "X";
}

TEST_F(HistoryOutput, APlotStoppedBySigtermEndsItsDrawingToo) {
  if (run_program("/usr/bin/python3", {"-c", "import matplotlib"}, kRunTimeoutS).exit_status != 0)
    GTEST_SKIP() << "no matplotlib for /usr/bin/python3 (scripts/install-deps.sh native)";
  const std::string history = two_rounds();
  ASSERT_FALSE(history.empty());
  Background plot(KAR_BENCH_PATH, {"plot", history, "-o", path("history.png")});
  pid_t drawing = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kRunTimeoutS);
  // The signal must not go out before the drawing process exists, or the test would prove nothing
  // about it. The loop looks every 5 ms and leaves drawing at 0 when time runs out.
  while ((drawing = first_child(plot.pid())) == 0 && std::chrono::steady_clock::now() < until)
    poll(nullptr, 0, 5);
  ASSERT_NE(drawing, 0) << "kar-bench started no drawing";
  // A SIGTERM to kar-bench alone, as a service manager or kill sends it.
  EXPECT_EQ(plot.stop(SIGTERM), 9) << "not ended as stopped";
  // The drawing may end a little after kar-bench, so it gets up to 5 s, looked at every 10 ms.
  for (int waited_ms = 0; !ended(drawing) && waited_ms < 5000; waited_ms += 10) poll(nullptr, 0, 10);
  EXPECT_TRUE(ended(drawing)) << "the drawing process " << drawing << " runs on";
  // Only after a failure: the process is killed so that it does not outlive the test.
  if (!ended(drawing)) kill(drawing, SIGKILL);
}

TEST_F(HistoryOutput, PlotKeepsGapsOpenTheLegendsOutsideThePanelsAndNamesTheUnit) {
  if (run_program("/usr/bin/python3", {"-c", "import matplotlib"}, kRunTimeoutS).exit_status != 0)
    GTEST_SKIP() << "no matplotlib for /usr/bin/python3 (scripts/install-deps.sh native)";
  const std::string history = two_rounds();
  ASSERT_FALSE(history.empty());
  // Two sessions of three records a second apart, 8 s between them; the return air
  // temperature varies by tenths, far below the setpoint 30.0 °C that shares its unit.
  const std::string bytes = contents(history);
  // The 190 bytes at the end are the two records, so this is where the first one starts. The
  // header is kept as it is, because the title is expected to name the port although plot is not
  // given one.
  const std::size_t header = bytes.size() - 2 * 95;
  std::string sessions = bytes.substr(0, header);
  const int seconds[] = {0, 1, 2, 10, 11, 12};
  for (int i = 0; i < 6; ++i) {
    // Each record is a copy of the first with only analog[0] and the stamp changed, so the other
    // fields stay constant over the whole plot.
    std::string record = bytes.substr(header, 95);
    record[4] = static_cast<char>(200 + i);  // analog[0], low byte first: 20.0 to 20.5 °C
    record[5] = 0;
    const unsigned char stamp[7] = {0x07, 0xEA, 1, 2, 3, 4, static_cast<unsigned char>(seconds[i])};
    // The stamp is the last 7 of the 95 bytes (88 + 7 = 95). Replacing 7 bytes by 7 keeps the
    // record's length, and with it the start of the next record.
    record.replace(88, 7, reinterpret_cast<const char*>(stamp), 7);
    sessions += record;
  }
  std::ofstream(history, std::ios::binary | std::ios::trunc) << sessions;
  const std::string svg_file = path("sessions.svg");
  const Finished run = run_program(
      KAR_BENCH_PATH, {"plot", history, "-o", svg_file, "--fields", field_map()}, kRunTimeoutS);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string svg = contents(svg_file);

  EXPECT_NE(svg.find("unit at address 1, port " + pty_ + ", data id 1"), std::string::npos)
      << "the title names the unit";
  int series = 0;
  // Series are numbered from 0 without a gap, so the loop ends at the first id not found. Two
  // moves mean one break: one stroke for seconds 0 to 2 and one for 10 to 12.
  for (; svg.find("id=\"series-" + std::to_string(series) + "\"") != std::string::npos; ++series)
    EXPECT_EQ(moves_in_path_after(svg, "series-" + std::to_string(series)), 2)
        << "series " << series << " is not broken once, at the gap";
  // Without this a plot with no series would pass, since the loop above would check nothing.
  EXPECT_GE(series, 3) << "return air, fan speed and the setpoints are drawn";
  int panels = 0;
  for (; svg.find("id=\"panel-" + std::to_string(panels) + "\"") != std::string::npos; ++panels) {
    const std::string n = std::to_string(panels);
    double right_of_panel = 0;
    for (const auto& point : first_path_after(svg, "panel-" + n))
      right_of_panel = std::max(right_of_panel, point.first);
    const auto legend = first_path_after(svg, "legend-" + n);
    // An empty path would let the loop below pass without comparing a point.
    ASSERT_FALSE(legend.empty()) << "panel " << n << " has no legend";
    for (const auto& point : legend)
      EXPECT_GT(point.first, right_of_panel) << "the legend of panel " << n << " covers it";
  }
  EXPECT_GE(panels, 3);
  // Return air (tenths apart) does not share a panel with the setpoint 30.0 °C, where its
  // variation would be flattened: their names stand in different legends.
  auto legend_of = [&svg](const std::string& text) {
    // Looks for the text right after a tag's end, then back to the nearest legend id before it.
    // The result is that id without its closing quote, such as id="legend-2, which is enough to
    // tell two legends apart. The search from legend + 4 starts behind the opening quote.
    const std::size_t at = svg.find(">" + text);
    const std::size_t legend = svg.rfind("id=\"legend-", at);
    return at == std::string::npos || legend == std::string::npos
               ? std::string("none")
               : svg.substr(legend, svg.find('"', legend + 4) - legend);
  };
  EXPECT_NE(legend_of("return air temperature"), "none");
  EXPECT_NE(legend_of("return air temperature"), legend_of("temperature setpoint"));
}

TEST_F(HistoryOutput, BriefShowsALinePerRoundAndTheAlarmsThatRiseAndClear) {
  Json::Value scenario = distinctive_scenario();
  Json::Value step(Json::objectValue);
  // Six rounds 500 ms apart span about 2.5 s, so a change after 1.5 s falls between them, with
  // rounds on both sides to show the alarms before and after.
  step["after_s"] = 1.5;
  step["alarm_bits"] = Json::Value(Json::arrayValue);
  // The step gives all ten alarm bytes anew, with one bit set in the second. KAR_6, set in the
  // scenario, is therefore cleared in the same step that raises KAR_0.
  for (int i = 0; i < 10; ++i) step["alarm_bits"].append(i == 1 ? 0x02 : 0);  // only KAR_0
  scenario["steps"].append(step);
  ASSERT_FALSE(start_unit({"--scenario", write_json("unit.json", scenario)}).empty());
  const Finished run = run_program(KAR_BENCH_PATH,
                                   {"--port", pty_, "--plugin", KAR_SO_PATH, "--no-history",
                                    "--brief", "--interval", "500", "--rounds", "6"},
                                   kRunTimeoutS);
  ASSERT_EQ(run.exit_status, 0) << run.err;
  std::size_t rounds = 0;
  // Adds 1 for each line that starts with "round " and also lists its alarms; rfind from position
  // 0 matches only at the start of the line.
  for (const std::string& line : lines_of(run.out))
    rounds += line.rfind("round ", 0) == 0 && line.find("alarms:") != std::string::npos;
  EXPECT_EQ(rounds, 6u) << run.out;
  EXPECT_NE(run.out.find("  set 30.0 °C  set RH "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("alarm raised: KAR_6 盘管冻结1报警 (coil freezing, circuit 1)"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("alarm cleared: KAR_6"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("alarm raised: KAR_0 高压1报警 (high pressure, circuit 1)"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("offset  field"), std::string::npos)
      << "no record tables in the brief view";
}

}  // namespace
