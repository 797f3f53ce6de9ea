// The unit's replies as the host hands them to the plug-in, for the tests, the fuzz targets and
// the benchmarks. VER and CID1 are the unit's own, written here apart from the plug-in's codes
// (device/kar_codes.h), so that a wrong code there fails the tests that use them.
#pragma once

#include <vector>

constexpr unsigned char kUnitVer = 0x21;   // protocol version the unit speaks
constexpr unsigned char kUnitCid1 = 0x60;  // the unit's equipment code
constexpr unsigned char kUnitAdr = 0x01;   // the address the tests' devices are given

// The decoded reply of the unit at kUnitAdr with the given RTN and INFO; LENGTH is 2 x INFO bytes
// unless length_chars (0 to 65535) is given.
std::vector<unsigned char> unit_reply(unsigned char rtn, const std::vector<unsigned char>& info,
                                      long length_chars = -1);
