#pragma once

#include <chrono>
#include <string>

#include "version.h"

// Build-time settings of the launcher. The environment may override the server origin, add a
// trusted CA and shorten the download's wait for data for development and tests
// (ZUVEK_BASE_URL, ZUVEK_CA_BUNDLE, ZUVEK_DOWNLOAD_NO_DATA_SECONDS); there is no config file.
namespace zuvek::config {

inline constexpr const char* LAUNCHER_VERSION = PROJECT_VERSION;

// The https origin of the store server, without a trailing slash.
std::string BASE_URL();
// A PEM file of extra trusted CAs, or empty for the system store only.
std::string CA_BUNDLE();
// How long a game or submission download may receive nothing before it fails: 120 s.
std::chrono::seconds DOWNLOAD_NO_DATA_LIMIT();
// Sent as the password of a repeated registration, which the server reads as "send a new code".
std::string RESEND_PASSWORD();
// The Ed25519 public key (its 32 bytes in base64) whose signature every launcher build must
// carry, or empty for a build that takes launcher builds unverified. Fixed at build time: the
// environment cannot change it, or whoever can set it could vouch for any build.
std::string UPDATE_PUBLIC_KEY();

// Tests point the launcher at their own server and signing key; the values stay until changed
// again.
void set_base_url(std::string origin);
void set_ca_bundle(std::string pem_path);
void set_update_public_key(std::string base64);
void set_download_no_data_limit(std::chrono::seconds limit);

}  // namespace zuvek::config
