#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Reading the server's records, whose optional fields may be absent or null.
namespace zuvek::record_fields {

using json = nlohmann::json;

// A list answer: `body` itself; throws when it is no JSON array.
const json& list(const json& body);

// A string field as it is, another value as its JSON text; nothing when absent or null (or when
// `record` is no object).
std::optional<std::string> text(const json& record, const char* key);
// A numeric field; nothing when absent, null or no number.
std::optional<double> number(const json& record, const char* key);
// A numeric field as a whole number, a fraction cut off; nothing when absent, null or no number.
std::optional<long long> integer(const json& record, const char* key);

}  // namespace zuvek::record_fields
