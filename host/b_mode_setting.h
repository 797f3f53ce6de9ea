// The reporting mode "appSetting"."b_mode" of a settings document, as InitSetting reads it: the
// member's text (2.5 is "2.5", true is "true") read by the rule of atoi (leading_int), so 2.5
// is mode 2 and true is mode 0. Header-only, for InitSetting and the tools that must read the
// setting as the host does.
#pragma once

#include <string>

#include <json/value.h>

#include "host/json_text.h"
#include "host/leading_int.h"

// The mode of a device whose settings give none.
constexpr int kDefaultBMode = 1;

// Puts the mode into mode and returns true; false, mode untouched, when "appSetting" is not an
// object or its "b_mode" is missing, null, an array or an object.
inline bool read_b_mode(const Json::Value& settings, int& mode) {
  const Json::Value* app = json_member(settings, "appSetting");
  std::string text;
  if (app == nullptr || !app->isObject() || !json_member_text(*app, "b_mode", text)) return false;
  mode = leading_int(text);
  return true;
}
