#pragma once

#include <chrono>
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

// The updater: downloads a launcher build, puts it in place of the launcher's executable and
// starts the new launcher. Run by the console program "updater" and, on a worker, inside the
// launcher itself. It talks to the user only through console lines and waits for Enter where
// a failure must be read before a console window closes.
namespace zuvek::updater {

struct Options {
    // Read at every wait for Enter; a closed or empty stream ends the wait at once.
    std::istream* input;
    // Receives the diagnostics of an unexpected failure.
    std::ostream* errors;
    // Between starting the new launcher and removing the archive and the backup.
    std::chrono::milliseconds cleanup_delay = std::chrono::seconds(2);

    // The console program's own standard streams.
    static Options program();
    // Inside the launcher: waits read standard input only when it is a terminal, so that a
    // launcher without one never hangs a worker on a read.
    static Options in_process();
};

// How a run ended. The console lines are the routine's own report; a caller inside the launcher,
// where nobody reads them, learns from this whether the new build was started.
struct Outcome {
    bool succeeded = false;
    std::string failure;  // what the console reported; empty on success
};

// args: the download URL and the launcher executable's path; further arguments are ignored.
// Every outcome, failures included, is reported on the console.
Outcome run(const std::vector<std::string>& args, const Options& options);
// The program's entry: run(), and the status 0 on every path.
int main(const std::vector<std::string>& args, const Options& options);

// Builds are only fetched over verified TLS.
bool is_https_url(std::string_view url);

// Whether `url` leads to the scheme, host and port of `base_url`, the store's origin, as the
// HTTP client reads them: a path glued to the origin may still name another host.
bool is_store_url(std::string_view url, std::string_view base_url);

// Where an archive member lands, as path parts below the launcher folder: both slashes
// separate, drive and share prefixes and empty, "." and ".." parts are dropped, and with
// `windows_names` the characters Windows refuses become "_" and trailing dots go. Empty when
// nothing of the name is left.
std::vector<std::string> member_path_parts(std::string_view stored_name,
                                           bool windows_names = platform::WINDOWS);

// For a launcher that is closing while an in-process update runs: waits until a started move of
// the old build and extraction of the new one have finished, and keeps them from starting for as
// long as the lock is held, so the process never ends with the launcher folder half-written.
std::unique_lock<std::mutex> hold_back_file_steps();

}  // namespace zuvek::updater
