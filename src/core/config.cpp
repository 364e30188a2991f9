#include "core/config.h"

#include <cstdlib>
#include <mutex>

namespace zuvek::config {
namespace {

std::string from_env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::string without_trailing_slash(std::string origin) {
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return origin;
}

struct Settings {
    std::mutex mutex;
    std::string base_url = without_trailing_slash(from_env("ZUVEK_BASE_URL", ZUVEK_DEFAULT_BASE_URL));
    std::string ca_bundle = from_env("ZUVEK_CA_BUNDLE", "");
};

Settings& settings() {
    static Settings instance;
    return instance;
}

}  // namespace

std::string BASE_URL() {
    std::lock_guard lock(settings().mutex);
    return settings().base_url;
}

std::string CA_BUNDLE() {
    std::lock_guard lock(settings().mutex);
    return settings().ca_bundle;
}

std::string RESEND_PASSWORD() { return ZUVEK_DEFAULT_RESEND_PASSWORD; }

void set_base_url(std::string origin) {
    std::lock_guard lock(settings().mutex);
    settings().base_url = without_trailing_slash(std::move(origin));
}

void set_ca_bundle(std::string pem_path) {
    std::lock_guard lock(settings().mutex);
    settings().ca_bundle = std::move(pem_path);
}

}  // namespace zuvek::config
