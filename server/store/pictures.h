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

// The refusals of one kind of picture ("Обложка ...", "Аватар ...").
struct PictureTexts {
    std::string not_a_picture;
    std::string too_large;
};

constexpr int kMaxPictureSide = 4096;

// Decodes `file` as the PNG or JPEG picture its first bytes say it is, at most
// kMaxPictureSide points a side, and writes it anew in the same format to `out`: what is
// stored and served is only ever a picture we wrote. Returns the extension (".png", ".jpg");
// throws Refusal with `texts` for anything else.
std::string recode_picture(const std::filesystem::path& file, const std::filesystem::path& out,
                           const PictureTexts& texts);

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
