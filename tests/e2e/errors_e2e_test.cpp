// kar-bench's failures: each is a clear message on stderr and its own exit status, before any
// request goes out.
#include <sys/stat.h>

#include <fstream>

#include "tests/e2e/bench_fixture.h"
#include "tests/e2e/tool_failures.h"

namespace {

const std::vector<ToolFailure> kFailures = {
    {"plug-in missing", {"--port", "/dev/null", "--plugin", "{dir}/none.so"}, 3, "does not exist"},
    {"not a plug-in", {"--port", "/dev/null", "--plugin", KAR_STANDIN_HOST_PATH}, 3, "has no get_providers"},
    {"no such port", {"--port", "{dir}/ttyNone", "--plugin", KAR_SO_PATH}, 5, "does not open"},
    {"port not a tty", {"--port", "/dev/null", "--plugin", KAR_SO_PATH}, 5, "does not open"},
    {"settings not JSON", {"--port", "/dev/null", "--settings", "{dir}/bad.json"}, 4, "is not JSON"},
    {"settings missing", {"--port", "/dev/null", "--settings", "{dir}/none.json"}, 4,
     "does not exist"},
    {"no port", {"poll"}, 2, "--port is missing"},
    {"unknown command", {"--port", "/dev/null", "dance"}, 2, "unknown command"},
    {"setpoint not whole", {"--port", "/dev/null", "temp", "24.5"}, 2, "whole number"},
    {"setpoint missing", {"--port", "/dev/null", "humidity"}, 2, "takes one value"},
    {"rounds not a number", {"--port", "/dev/null", "--rounds", "x"}, 2, "--rounds"},
    {"option=value", {"--port=/dev/null", "--rounds=x"}, 2, "--rounds takes a number"},
    {"flag=value", {"--port", "/dev/null", "--json=yes"}, 2, "--json takes no value"},
    {"settings a folder", {"--port", "/dev/null", "--settings", "{dir}"}, 4, "is a folder"},
    {"settings a FIFO", {"--port", "/dev/null", "--settings", "{dir}/fifo"}, 4,
     "{dir}/fifo is not a regular file"},
    {"settings nested too deep", {"--port", "/dev/null", "--settings", "{dir}/deep.json"}, 4,
     "settings file {dir}/deep.json is not JSON: nested deeper than"},
    {"history a folder", {"--port", "/dev/null", "--history", "{dir}"}, 6, "is a folder"},
    {"history a FIFO", {"--port", "/dev/null", "--history", "{dir}/fifo"}, 6,
     "is not a regular file"},
    {"field map not a map", {"--port", "/dev/null", "--fields", "{dir}/bad.json"}, 6,
     "field map {dir}/bad.json"},
    {"plug-in for the controller", {"--port", "/dev/null", "--plugin", "{dir}/mipsel.so"}, 3,
     "this is a build for the controller"},
    {"plug-in a folder", {"--port", "/dev/null", "--plugin", "{dir}"}, 3, "is a folder"},
    {"bare plug-in name", {"--port", "/dev/null", "--plugin", "surely-not-here.so"}, 3,
     "./surely-not-here.so: does not exist"},
};

// Commands on a file, which take no history of a run.
const std::vector<ToolFailure> kFileFailures = {
    {"history to decode missing", {"decode", "{dir}/none.bin"}, 6, "does not exist"},
    {"field map of no element", {"decode", "--fields", "{dir}/typo.json", "{dir}/none.bin"}, 6,
     "\"analog[15]\" is not an element of the record"},
};

TEST_F(BenchOnPty, EachFailureIsAMessageAndItsOwnExitStatus) {
  std::ofstream(path("bad.json")) << "{\"appSetting\": ";
  std::ofstream(path("deep.json")) << std::string(10000, '[') << std::string(10000, ']');
  std::ofstream(path("typo.json")) << R"({"analog[15]": {"name": "x"}})";
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  // The head of an ELF shared object for 32-bit little-endian MIPS, as the cross build makes.
  std::string elf("\x7f" "ELF\x01\x01\x01", 7);
  elf.resize(16, '\0');
  elf += std::string("\x03\x00\x08\x00", 4);  // e_type ET_DYN, e_machine EM_MIPS
  elf.resize(52, '\0');
  std::ofstream(path("mipsel.so"), std::ios::binary) << elf;
  // A --history of the case wins over the --no-history before it.
  expect_failures(KAR_BENCH_PATH, {"--no-history"}, kFailures, dir_);
  expect_failures(KAR_BENCH_PATH, {}, kFileFailures, dir_);
}

}  // namespace
