#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Ed25519 signatures of launcher builds. The store signs every build archive whole and puts the
// signature beside it, at "{archive URL}.sig": its 64 bytes in base64. The key that must have
// made it is built into the launcher (config::UPDATE_PUBLIC_KEY).
namespace zuvek::build_signature {

// A signature file longer than this is no signature: 88 base64 digits and some white space.
inline constexpr std::size_t MAX_SIGNATURE_FILE = 1024;
// Ed25519 signs the message itself, not a digest of it, so an archive is read whole to be
// checked. A launcher build is tens of MiB; a larger one is refused unread.
inline constexpr std::uintmax_t MAX_SIGNED_ARCHIVE = std::uintmax_t{512} << 20;

// The bytes that `text` spells in base64, white space around it allowed, when they are exactly
// `size` many; nothing for any other text.
std::optional<std::string> decode_base64(std::string_view text, std::size_t size);

// Why `signature_file` (the .sig file's content) does not show that the holder of `public_key`
// (32 bytes in base64) signed `archive` as it is; nothing when it does. The reasons are for the
// console, in Russian.
std::optional<std::string> refusal(const std::filesystem::path& archive,
                                   std::string_view signature_file, std::string_view public_key);

}  // namespace zuvek::build_signature
