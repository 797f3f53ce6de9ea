// Built into kar.so only with the old string ABI (KAR_CXX11_ABI=OFF). The C++11 headers declare
// constructors of the standard exceptions from a C string, which the plug-in's texts of
// Get_Value and Boost Date_Time's time conversions pick; in the old-ABI runtime they came with
// GCC 5 (GLIBCXX_3.4.21), which the controllers of that ABI lack. These local definitions do what
// the runtime's own do, through the constructors from std::string that every runtime has.
#include <stdexcept>
#include <string>

std::runtime_error::runtime_error(const char* what) : runtime_error(std::string(what)) {}
std::out_of_range::out_of_range(const char* what) : out_of_range(std::string(what)) {}
