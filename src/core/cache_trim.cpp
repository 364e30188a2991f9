#include "core/cache_trim.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/console.h"
#include "platform/files.h"

namespace zuvek {
namespace {

namespace fs = std::filesystem;

constexpr std::array PICTURE_EXTENSIONS{".jpg", ".png", ".jpeg"};

struct Picture {
    fs::path path;
    long long created;  // orders files only
};

// Grouped by extension in the order of PICTURE_EXTENSIONS, each group in listing order.
std::vector<fs::path> list_pictures(const fs::path& folder) {
    std::vector<fs::path> listing;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind_ec;
        if (it->is_regular_file(kind_ec))
            listing.push_back(it->path());
    }
    std::vector<fs::path> pictures;
    for (const char* extension : PICTURE_EXTENSIONS) {
        for (const auto& path : listing) {
            if (path.extension() == extension)
                pictures.push_back(path);
        }
    }
    return pictures;
}

// A picture that vanished since the listing is left out.
std::vector<Picture> oldest_first(const std::vector<fs::path>& paths) {
    std::vector<Picture> pictures;
    for (const auto& path : paths) {
        if (auto created = platform::creation_time(path))
            pictures.push_back({path, *created});
    }
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const Picture& a, const Picture& b) { return a.created < b.created; });
    return pictures;
}

}  // namespace

void clean_cache(int max_files) {
    const fs::path folder = "cache";
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return;
    const std::size_t keep = static_cast<std::size_t>(std::max(max_files, 0));
    const std::vector<fs::path> paths = list_pictures(folder);
    if (paths.size() <= keep)
        return;
    const std::vector<Picture> pictures = oldest_first(paths);
    int deleted_count = 0;
    for (std::size_t i = 0; i + keep < pictures.size(); ++i) {
        if (fs::remove(pictures[i].path, ec))
            ++deleted_count;
    }
    if (deleted_count > 0) {
        console::print_line("[Cache] Очищено старых картинок: " + std::to_string(deleted_count));
    }
}

}  // namespace zuvek
