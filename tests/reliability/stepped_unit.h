// A simulated unit whose values change every quarter second, and the check that a record is the
// unit's data of one moment: every group of a record names the step it came from, so a group
// that is stale, mixed up, cut short or changed on its way shows.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

constexpr unsigned kStepCount = 400;  // 100 s of changes, more than a run takes
constexpr double kStepS = 0.25;
constexpr std::size_t kRecordSize = 95;

// The scenario document for kar-sim: step 0 at the start, step k after k x kStepS seconds.
Json::Value stepped_scenario();

// The step each group of a 95-byte record came from, in poll order; empty, with why, when a
// group is no step's data, the groups go back in time, or device_id is not data_id.
std::vector<unsigned> steps_of(const std::vector<unsigned char>& record, unsigned data_id,
                               std::string& why);
