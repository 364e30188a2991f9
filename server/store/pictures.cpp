#include "store/pictures.h"

#include <vips/vips.h>
#include <zlib.h>

#include <array>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "store/refusal.h"

namespace zuvek::store {
namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kJpegSignature("\xff\xd8\xff", 3);

void append_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>(value >> shift));
}

void append_chunk(std::string& out, std::string_view type, std::string_view data) {
    append_u32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body.append(data);
    out.append(body);
    append_u32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                     static_cast<uInt>(body.size()))));
}

void start_vips() {
    static std::once_flag started;
    std::call_once(started, [] {
        if (VIPS_INIT("zuvek-store-server") != 0)
            throw std::runtime_error("libvips does not start");
        // Every upload is a picture of its own: keeping decoded ones only costs memory.
        vips_cache_set_max(0);
        // One thread a picture: with several, a picture cut short was now and then written out
        // whole, its end left black, instead of refused. Uploads run side by side anyway.
        vips_concurrency_set(1);
    });
}

struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// Reads only the head of the picture; its points are decoded as it is written again.
Image load(const std::filesystem::path& file, std::string_view extension) {
    VipsImage* image = nullptr;
    const int failed = extension == ".png"
                           ? vips_pngload(file.c_str(), &image, "access", VIPS_ACCESS_SEQUENTIAL,
                                          "fail_on", VIPS_FAIL_ON_ERROR, nullptr)
                           : vips_jpegload(file.c_str(), &image, "access", VIPS_ACCESS_SEQUENTIAL,
                                           "fail_on", VIPS_FAIL_ON_ERROR, nullptr);
    return Image(failed ? nullptr : image);
}

bool save(VipsImage* image, const std::filesystem::path& out, std::string_view extension) {
    return (extension == ".png"
                ? vips_pngsave(image, out.c_str(), "strip", TRUE, nullptr)
                : vips_jpegsave(image, out.c_str(), "Q", 90, "strip", TRUE, nullptr)) == 0;
}

}  // namespace

std::string recode_picture(const std::filesystem::path& file, const std::filesystem::path& out,
                           const PictureTexts& texts) {
    start_vips();
    const auto extension = picture_extension(file);
    if (!extension)
        throw Refusal(400, texts.not_a_picture);
    Image image = load(file, *extension);
    if (!image) {
        vips_error_clear();
        throw Refusal(400, texts.not_a_picture);
    }
    if (vips_image_get_width(image.get()) > kMaxPictureSide ||
        vips_image_get_height(image.get()) > kMaxPictureSide)
        throw Refusal(400, texts.too_large);
    if (!save(image.get(), out, *extension)) {
        vips_error_clear();
        std::error_code ignored;
        std::filesystem::remove(out, ignored);
        throw Refusal(400, texts.not_a_picture);
    }
    return *extension;
}

std::optional<std::string> picture_extension(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<char, 8> head{};
    in.read(head.data(), head.size());
    std::string_view start(head.data(), static_cast<std::size_t>(in.gcount()));
    if (start.starts_with(kPngSignature))
        return ".png";
    if (start.starts_with(kJpegSignature))
        return ".jpg";
    return std::nullopt;
}

std::string encode_png(const Picture& picture) {
    // Each row starts with filter type 0 (none).
    std::string raw;
    raw.reserve(static_cast<std::size_t>(picture.height) * (1 + 3 * picture.width));
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back('\0');
        for (int x = 0; x < picture.width; ++x) {
            const Rgb& p = picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
            raw.push_back(static_cast<char>(p.r));
            raw.push_back(static_cast<char>(p.g));
            raw.push_back(static_cast<char>(p.b));
        }
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("PNG compression failed");
    packed.resize(packed_size);

    std::string header;
    append_u32(header, static_cast<std::uint32_t>(picture.width));
    append_u32(header, static_cast<std::uint32_t>(picture.height));
    header +=
        std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace

    std::string png(kPngSignature);
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", packed);
    append_chunk(png, "IEND", "");
    return png;
}

}  // namespace zuvek::store
