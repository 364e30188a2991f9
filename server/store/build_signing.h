#pragma once

#include <filesystem>
#include <string>

// The store signs the launcher builds it serves, so that a launcher built with its public key
// takes them.
namespace zuvek::store {

// Signs every build archive ("*.zip") in `builds` with the key at `key_file`, made there at the
// first start; each signature lies beside its archive as "{archive}.sig". Returns the public key
// in base64, the launcher's ZUVEK_UPDATE_PUBLIC_KEY.
std::string sign_launcher_builds(const std::filesystem::path& key_file,
                                 const std::filesystem::path& builds);

}  // namespace zuvek::store
