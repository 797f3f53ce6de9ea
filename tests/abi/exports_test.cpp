// The dynamic symbol table of kar.so: what the plug-in shows the host, and what it leaves for
// the host to provide.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

struct Symbol {
  char kind;                // nm's type letter
  unsigned long size = 0;   // bytes, for defined symbols
};

// Demangled name -> symbol, read with nm from the built object.
std::multimap<std::string, Symbol> dynamic_symbols(const std::string& flags) {
  std::multimap<std::string, Symbol> symbols;
  const std::string command = "nm -D -C -S " + flags + " '" KAR_SO_PATH "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return symbols;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::istringstream fields(text);
    std::string first, second, third;
    fields >> first >> second;
    Symbol symbol{};
    if (first.size() == 1) {  // undefined: "U name"
      symbol.kind = first[0];
      std::getline(fields, third);
      symbols.emplace(second + third, symbol);
      continue;
    }
    std::string kind;
    if (second.size() == 1) {  // "value kind name" (no size)
      kind = second;
    } else {                   // "value size kind name"
      symbol.size = std::stoul(second, nullptr, 16);
      fields >> kind;
    }
    symbol.kind = kind[0];
    std::getline(fields, third);
    symbols.emplace(third.substr(third.find_first_not_of(' ')), symbol);
  }
  pclose(pipe);
  return symbols;
}

std::set<std::string> names(const std::multimap<std::string, Symbol>& symbols) {
  std::set<std::string> out;
  for (const auto& entry : symbols) out.insert(entry.first);
  return out;
}

// The defined symbols the host can bind to. On MIPS the dynamic table also lists local ones
// (nm's lower-case t, d, b, r) that the global offset table refers to; nothing binds to them.
std::multimap<std::string, Symbol> visible(std::multimap<std::string, Symbol> symbols) {
  for (auto it = symbols.begin(); it != symbols.end();)
    it = std::string("tdbr").find(it->second.kind) != std::string::npos ? symbols.erase(it)
                                                                          : std::next(it);
  return symbols;
}

// std::string as the string ABI of this build names it (KAR_CXX11_ABI).
#if _GLIBCXX_USE_CXX11_ABI
const std::string kString =
    "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&";
#else
const std::string kString = "std::string const&";  // the demangler's name for the old one
#endif

TEST(Exports, ExactlyTheEntryPointAndKARAreVisible) {
  const std::set<std::string> expected = {
      "get_providers",
      "KAR::KAR()",
      "KAR::~KAR()",
      "KAR::Get_Value(unsigned int, " + kString + ") const",
      "KAR::DeviceIoControl(int, void const*, int, void*, int, int&)",
      "KAR::RefreshStatus()",
      "KAR::process_payload()",
      "KAR::RunCheckThreshold()",
      "vtable for KAR",
      "typeinfo for KAR",
      "typeinfo name for KAR",
      // the host interface's header-only classes keep the host's type identity
      "typeinfo for Provider",
      "typeinfo name for Provider",
      "typeinfo for SMDSPDeviceProvider",
      "typeinfo name for SMDSPDeviceProvider",
  };
  EXPECT_EQ(names(visible(dynamic_symbols("--defined-only"))), expected);
}

TEST(Exports, KARsTableHoldsTheHostsThirtyFourSlots) {
  const auto defined = dynamic_symbols("--defined-only");
  const auto vtable = defined.find("vtable for KAR");
  ASSERT_NE(vtable, defined.end());
  // offset-to-top and type information, then one pointer per slot
  EXPECT_EQ(vtable->second.size, (2 + 34) * sizeof(void*));
}

TEST(Exports, TheHostsOperationsAreLeftToTheHost) {
  const std::set<std::string> undefined = names(dynamic_symbols("--undefined-only"));
  for (const std::string& op :
       {std::string("get_ttime(boost::posix_time::ptime)"),
        std::string("PMBusProtocol::PMBusProtocol()"), std::string("PMBusProtocol::~PMBusProtocol()"),
        std::string("PMBusProtocol::write_pmbus_cmd(unsigned char, unsigned char)"),
        std::string("PMBusProtocol::InitSetting(Json::Value const&)"),
        std::string("SMDSPDevice::Reset()"), std::string("SMDSPDevice::RefreshStatus()"),
        std::string("SMDSPDevice::OpenPort()"),
        std::string("SMDVDevice::SendSP(int, unsigned char const*, unsigned int, bool)"),
        std::string("SMDVDevice::SaveDeviceHistory(unsigned char const*, unsigned int)"),
        std::string("SMDVDevice::CheckAOReport(" + kString + ", float)"),
        std::string("SMDVDevice::DoBatchCheckThreshold(std::vector<rule_value, "
                    "std::allocator<rule_value> > const&)"),
        std::string("typeinfo for PMBusProtocol")})
    EXPECT_EQ(undefined.count(op), 1u) << op;
}

}  // namespace
