// JSON for scripts and CI: each routine returns one JSON value as text, so
// that a command composes its answer from the values it prints anyway.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnpro::publish {

// A string, escaped (UTF-8 kept; control characters as \uXXXX).
std::string JsonString(const std::string& text);
std::string JsonNumber(std::int64_t number);
std::string JsonBool(bool value);
// null when nothing.
std::string JsonOptionalString(const std::optional<std::string>& text);
// Members (name, JSON text of the value) in the order given.
std::string JsonObject(const std::vector<std::pair<std::string, std::string>>& members);
// Items given as JSON texts.
std::string JsonArray(const std::vector<std::string>& items);
std::string JsonStrings(const std::vector<std::string>& texts);

}  // namespace tarnpro::publish
