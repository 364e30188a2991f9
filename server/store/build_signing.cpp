#include "store/build_signing.h"

#include <fstream>
#include <stdexcept>

#include "tls/signing.h"

namespace zuvek::store {

namespace fs = std::filesystem;

std::string sign_launcher_builds(const fs::path& key_file, const fs::path& builds) {
    const auto key = tls::SigningKey::load_or_create(key_file);
    for (const auto& entry : fs::directory_iterator(builds)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".zip")
            continue;
        const auto signature_file = fs::path(entry.path()).concat(".sig");
        std::ofstream out(signature_file, std::ios::binary | std::ios::trunc);
        out << key.sign_file_base64(entry.path()) << '\n';
        if (!out.flush())
            throw std::runtime_error("cannot write " + signature_file.string());
    }
    return key.public_key_base64();
}

}  // namespace zuvek::store
