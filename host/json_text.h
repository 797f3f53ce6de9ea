// Reading a JSON document of unknown shape without the library's exceptions: jsoncpp throws
// Json::LogicError when a value other than an object or null is asked for a member by name
// (operator[], isMember, get, getMemberNames), and when an array or object is asked for its text
// (asString).
// The helpers below test the type first, so a caller never reaches either throw. Header-only,
// for the settings reader and the control requests alike.
#pragma once

#include <string>

#include <json/value.h>

// The member key of value when value is an object that holds it as something other than null;
// nullptr when it is missing, null, or value cannot hold members at all (array, text, number...).
inline const Json::Value* json_member(const Json::Value& value, const char* key) {
  if (!value.isObject()) return nullptr;
  const Json::Value& member = value[key];
  return member.isNull() ? nullptr : &member;
}

// Puts the library's text of value (asString) into text and returns true; false, text untouched,
// for an array or an object, which have none.
inline bool json_text(const Json::Value& value, std::string& text) {
  if (value.isArray() || value.isObject()) return false;
  text = value.asString();
  return true;
}

// Puts the text of the member key of value into text and returns true; false, text untouched,
// when it is missing, null or has no text.
inline bool json_member_text(const Json::Value& value, const char* key, std::string& text) {
  const Json::Value* member = json_member(value, key);
  return member != nullptr && json_text(*member, text);
}
