// The fuzz targets' own reading of JSON inputs, made with the JSON library alone and not with the
// plug-in's code: what the plug-in must make of a request text or a settings document.
#pragma once

#include <optional>
#include <string>

#include <json/value.h>

// The member key of object when object is an object holding key with a value other than null;
// nullptr otherwise (also for an object that is not one: no lookup that could throw).
const Json::Value* present(const Json::Value& object, const char* key);

// The library's text form of value; nullopt when value is nullptr or has no text form (an array
// or an object).
std::optional<std::string> text_of(const Json::Value* value);

// The integer at the start of text by the rule of atoi (leading white space, one sign, digits up
// to the first other character, none gives 0), saturated to the range of int.
int atoi_saturated(const std::string& text);
