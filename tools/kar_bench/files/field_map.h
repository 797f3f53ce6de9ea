// A field map: a JSON file (--fields) that says what the elements of a record mean on one unit,
// with a unit and a scale:
//
//   {"analog[0]": {"name": "return air temperature", "unit": "°C", "scale": 0.1},
//    "switch_state[1]": {"name": "fan running"}, ...}
//
// "name" is required; "unit" (default none), "scale" (default 1), "signed" (default: as the
// record declares the element) and "brief" (true, or a short label: the element is in the
// --brief line; default false) and "metric" (the field's name in kar-bench live's /metrics, in
// lower case letters, digits and "_", without its unit, e.g. "return_air_temperature"; default:
// from the element's name) are optional.
#pragma once

#include <string>

#include "tools/kar_bench/ground/field_meaning.h"

namespace bench {

// The setpoints and what the file at path adds; an empty path (no --fields) adds nothing.
// Throws BenchError(kFile) naming the file, the element and what is wrong with it.
FieldMap load_field_map(const std::string& path);

}  // namespace bench
