#pragma once

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Small pieces every route uses: JSON in and out, identifiers from the path, files out.
namespace zuvek::store::web {

void send_json(httplib::Response& response, int status, const nlohmann::json& body);
// {"detail": "..."}, the shape of every refusal and of short confirmations.
void send_detail(httplib::Response& response, int status, std::string_view detail);

// The body as a JSON object; refuses malformed JSON and anything that is not an object.
nlohmann::json object_body(const httplib::Request& request);
// A string member; refuses a missing one or one of another type.
std::string string_field(const nlohmann::json& body, const std::string& name);

// The decimal identifier captured by the route's `index`th group; 404 when it is too large to
// name anything.
std::int64_t path_id(const httplib::Request& request, std::size_t index = 1);

// Streams a file from disk with its length and byte ranges; `download_name` adds a
// Content-Disposition that offers the file under that name.
void send_file(const httplib::Request& request, httplib::Response& response,
               const std::filesystem::path& file, const std::string& content_type,
               const std::optional<std::string>& download_name = std::nullopt);
std::string content_type_of(const std::filesystem::path& file);

// httplib cuts every answer to the request's Range header, JSON and refusals included; only
// file downloads are meant to honour it.
void ignore_ranges(const httplib::Request& request);

}  // namespace zuvek::store::web
