#include "store/web.h"

#include <charconv>
#include <fstream>
#include <memory>

#include "store/refusal.h"
#include "store/text.h"

namespace zuvek::store::web {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

// httplib applies the request's ranges to whatever answer it sends, so they are adjusted on the
// request itself before the answer is built.
httplib::Ranges& ranges_of(const httplib::Request& request) {
    return const_cast<httplib::Request&>(request).ranges;
}

// Several ranges at once are answered with the whole file, which HTTP allows; a single range is
// cut at the end of the file. False when the range lies outside the file.
bool fit_ranges(const httplib::Request& request, std::uint64_t size) {
    auto& ranges = ranges_of(request);
    if (ranges.size() > 1)
        ranges.clear();
    if (ranges.empty())
        return true;
    auto& [first, last] = ranges.front();
    if (first < 0)
        return last > 0;  // a suffix range needs a length
    if (static_cast<std::uint64_t>(first) >= size || (last >= 0 && last < first))
        return false;
    if (last < 0 || static_cast<std::uint64_t>(last) >= size)
        last = static_cast<ssize_t>(size) - 1;
    return true;
}

}  // namespace

void send_json(httplib::Response& response, int status, const nlohmann::json& body) {
    response.status = status;
    // Texts from the database are valid UTF-8; replacing is the safety net for anything else.
    response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                         "application/json; charset=utf-8");
}

void send_detail(httplib::Response& response, int status, std::string_view detail) {
    send_json(response, status, {{"detail", detail}});
}

nlohmann::json object_body(const httplib::Request& request) {
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded())
        throw Refusal(400, "Тело запроса не является корректным JSON");
    if (!body.is_object())
        throw Refusal(400, "Ожидается JSON-объект");
    return body;
}

std::string string_field(const nlohmann::json& body, const std::string& name) {
    auto field = body.find(name);
    if (field == body.end() || !field->is_string())
        throw Refusal(400, "Поле «" + name + "» обязательно и должно быть строкой");
    return field->get<std::string>();
}

std::int64_t path_id(const httplib::Request& request, std::size_t index) {
    const std::string text = request.matches[static_cast<int>(index)];
    std::int64_t id = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size())
        throw Refusal(404, "Не найдено");
    return id;
}

std::string content_type_of(const std::filesystem::path& file) {
    const std::string extension = ascii_lower(file.extension().string());
    if (extension == ".png")
        return "image/png";
    if (extension == ".jpg" || extension == ".jpeg")
        return "image/jpeg";
    if (extension == ".zip")
        return "application/zip";
    if (extension == ".exe")
        return "application/vnd.microsoft.portable-executable";
    return "application/octet-stream";
}

void ignore_ranges(const httplib::Request& request) {
    ranges_of(request).clear();
}

void send_file(const httplib::Request& request, httplib::Response& response,
               const std::filesystem::path& file, const std::string& content_type,
               const std::optional<std::string>& download_name) {
    auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(file, error);
    if (!*stream || error)
        throw Refusal(404, "Файл не найден");
    if (!fit_ranges(request, size)) {
        response.set_header("Content-Range", "bytes */" + std::to_string(size));
        throw Refusal(416, "Запрошенный диапазон вне файла");
    }
    response.set_header("Accept-Ranges", "bytes");
    if (download_name)
        response.set_header("Content-Disposition", content_disposition(*download_name));
    if (size == 0) {
        response.set_content("", content_type);
        return;
    }
    // The open stream keeps the file readable even if it is replaced while it is sent.
    response.set_content_provider(
        size, content_type,
        [stream](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            char buffer[kChunkBytes];
            stream->clear();
            stream->seekg(static_cast<std::streamoff>(offset));
            stream->read(buffer, static_cast<std::streamsize>(std::min(length, kChunkBytes)));
            const auto count = stream->gcount();
            return count > 0 && sink.write(buffer, static_cast<std::size_t>(count));
        });
}

}  // namespace zuvek::store::web
