#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zuvek::store {

// ".png" or ".jpg" when the file's first bytes are those of a PNG or JPEG picture (what the
// launcher can show), nothing otherwise. The uploaded name and content type play no part.
std::optional<std::string> picture_extension(const std::filesystem::path& file);

struct Rgb {
    std::uint8_t r, g, b;
};

// An RGB picture, row by row, top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    Picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}
    Rgb& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A complete PNG file (8-bit RGB, zlib-compressed).
std::string encode_png(const Picture& picture);

}  // namespace zuvek::store
