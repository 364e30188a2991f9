#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tls/signing.h"

// Launcher builds and started programs for the self-update tests.
namespace zuvek::test {

struct ZipMember {
    std::string name;  // stored as given; a name ending with "/" is a folder
    std::string content;
    bool program = false;  // recorded with POSIX execute permission
    // Stored uncompressed with one byte of its content changed after its CRC was taken; the
    // content must occur nowhere else in the archive.
    bool damaged = false;
};

// The bytes of a ZIP archive holding `members` in this order.
std::string make_zip(const std::vector<ZipMember>& members);

// The key the tests sign launcher builds with (tests/support/update-test-key.pem). The project's
// scripts build the tests with its public half as ZUVEK_UPDATE_PUBLIC_KEY.
const tls::SigningKey& update_signing_key();
std::filesystem::path update_signing_key_file();
// `archive`'s signature by that key, as its ".sig" file holds it.
std::string update_signature(std::string_view archive);
// The key this build was configured with (ZUVEK_UPDATE_PUBLIC_KEY), which the programs trust.
std::string built_in_update_key();

// The launcher's update key for the test's life: the tests' own, another one, or none ("").
class UseUpdateKey {
  public:
    explicit UseUpdateKey(std::string public_key_base64);
    ~UseUpdateKey();
    UseUpdateKey(const UseUpdateKey&) = delete;
    UseUpdateKey& operator=(const UseUpdateKey&) = delete;

  private:
    std::string previous_;
};

// A small program that, when started, writes "probe_record.txt" beside its own executable:
// "cwd=", "session_leader=", one "arg=" per argument and one "fd=" per open descriptor.
std::filesystem::path probe_program();
// The updater program as built.
std::filesystem::path updater_program();

// Runs `program` with `args` and extra environment entries ("NAME=value"), standard input
// closed, and waits.
struct ProgramResult {
    int exit_status = -1;  // -1 when it did not end normally
    std::string out;
    std::string err;
};
ProgramResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>& extra_environment = {});

// Removes `folder` and what it holds. A probe started from it may still be ending after its
// record came, and Windows deletes no running program's file: a refusal is tried again for a
// while. Throws std::filesystem::filesystem_error.
void remove_folder(const std::filesystem::path& folder);

// Waits for the record of a probe started from `folder`; empty when none came in time.
std::map<std::string, std::vector<std::string>> wait_for_probe_record(
    const std::filesystem::path& folder,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace zuvek::test
