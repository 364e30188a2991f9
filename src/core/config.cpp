#include "core/config.h"

#include <cstdlib>
#include <mutex>

#include "core/text.h"

namespace zuvek::config {
namespace {

std::string from_env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

constexpr std::chrono::seconds SHIPPED_DOWNLOAD_NO_DATA_LIMIT{120};

// A whole number of seconds above zero; anything else keeps the shipped value.
std::chrono::seconds seconds_from_env(const char* name, std::chrono::seconds fallback) {
    const auto value = text::parse_integer(from_env(name, ""));
    return value && *value > 0 ? std::chrono::seconds(*value) : fallback;
}

std::string without_trailing_slash(std::string origin) {
    while (!origin.empty() && origin.back() == '/')
        origin.pop_back();
    return origin;
}

struct Settings {
    std::mutex mutex;
    std::string base_url =
        without_trailing_slash(from_env("ZUVEK_BASE_URL", ZUVEK_DEFAULT_BASE_URL));
    std::string ca_bundle = from_env("ZUVEK_CA_BUNDLE", "");
    std::chrono::seconds download_no_data_limit =
        seconds_from_env("ZUVEK_DOWNLOAD_NO_DATA_SECONDS", SHIPPED_DOWNLOAD_NO_DATA_LIMIT);
    std::string update_public_key = ZUVEK_DEFAULT_UPDATE_PUBLIC_KEY;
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

std::chrono::seconds DOWNLOAD_NO_DATA_LIMIT() {
    std::lock_guard lock(settings().mutex);
    return settings().download_no_data_limit;
}

std::string RESEND_PASSWORD() {
    return ZUVEK_DEFAULT_RESEND_PASSWORD;
}

std::string UPDATE_PUBLIC_KEY() {
    std::lock_guard lock(settings().mutex);
    return settings().update_public_key;
}

void set_base_url(std::string origin) {
    std::lock_guard lock(settings().mutex);
    settings().base_url = without_trailing_slash(std::move(origin));
}

void set_ca_bundle(std::string pem_path) {
    std::lock_guard lock(settings().mutex);
    settings().ca_bundle = std::move(pem_path);
}

void set_update_public_key(std::string base64) {
    std::lock_guard lock(settings().mutex);
    settings().update_public_key = std::move(base64);
}

void set_download_no_data_limit(std::chrono::seconds limit) {
    std::lock_guard lock(settings().mutex);
    settings().download_no_data_limit = limit;
}

}  // namespace zuvek::config
