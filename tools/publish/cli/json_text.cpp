/*
 * Builds JSON by joining text. Strings are escaped here, while objects and arrays take values that
 * already are JSON, so a caller converts each value first and composes outwards.
 */
#include "json_text.h"

#include <cstdio>

namespace tarnpro::publish {

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    // As a signed char, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (c == '\n') {
      json += "\\n";
    } else if (c == '\t') {
      json += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

std::string JsonNumber(std::int64_t number) { return std::to_string(number); }

std::string JsonBool(bool value) { return value ? "true" : "false"; }

std::string JsonOptionalString(const std::optional<std::string>& text) {
  return text ? JsonString(*text) : "null";
}

std::string JsonObject(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string json = "{";
  for (const auto& [name, value] : members) {
    // More than the opening brace means a member is already there, so a comma is due.
    if (json.size() > 1) json += ", ";
    json += JsonString(name) + ": " + value;
  }
  return json + "}";
}

std::string JsonArray(const std::vector<std::string>& items) {
  std::string json = "[";
  for (const std::string& item : items) {
    if (json.size() > 1) json += ", ";
    json += item;
  }
  return json + "]";
}

std::string JsonStrings(const std::vector<std::string>& texts) {
  std::vector<std::string> items;
  for (const std::string& text : texts) items.push_back(JsonString(text));
  return JsonArray(items);
}

}  // namespace tarnpro::publish
