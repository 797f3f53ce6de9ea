// Reading a JSON document of unknown shape without the library's exceptions: jsoncpp throws
// Json::LogicError when a value other than an object or null is asked for a member by name
// (operator[], isMember, get, getMemberNames), and when an array or object is asked for its text
// (asString).
// The helpers below test the type first, so a caller never reaches either throw. Header-only,
// for the settings reader and the control requests alike.
#pragma once

#include <optional>
#include <string>

#include <json/value.h>

// The member key of value when value is an object that holds it as something other than null;
// nullptr when it is missing, null, or value cannot hold members at all (array, text, number...).
inline const Json::Value* json_member(const Json::Value& value, const char* key) {
  if (!value.isObject()) return nullptr;
  const Json::Value& member = value[key];
  return member.isNull() ? nullptr : &member;
}

// The library's text of value (asString); nothing for an array or an object, which have none.
inline std::optional<std::string> json_text(const Json::Value& value) {
  if (value.isArray() || value.isObject()) return std::nullopt;
  return value.asString();
}

// The text of the member key of value; nothing when it is missing, null or has no text.
inline std::optional<std::string> json_member_text(const Json::Value& value, const char* key) {
  const Json::Value* member = json_member(value, key);
  if (member == nullptr) return std::nullopt;
  return json_text(*member);
}
