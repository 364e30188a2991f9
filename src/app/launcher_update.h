#pragma once

#include <optional>
#include <string>

#include "core/ui_poster.h"

namespace zuvek {

class Launcher;

// Where the server keeps the build of a launcher version it names without an address.
std::string launcher_build_url(const std::string& version);

// The build archive's address for an offered `version`. The server names it as a path below its
// origin; a complete address is taken as it is, and without one the standard place is used.
// Both update roads use this, so the gate and the login offer always fetch the same archive.
std::string update_url_for(const std::optional<std::string>& download_url,
                           const std::string& version);

// Builds are code the launcher runs, so an update comes only from the store's own origin.
bool is_store_build_url(const std::string& url);

// Tells the user that no update address could be had; an address that was refused is named on
// the console.
void report_no_update_url(const std::optional<std::string>& refused_url = std::nullopt);

// Runs the updater routine inside the launcher on a worker of its own, then ends the event loop
// once the new build was started; a failure of the routine, raised or reported on its console,
// is shown instead and the launcher keeps running.
class BackgroundUpdater {
  public:
    BackgroundUpdater(std::string url, Launcher& tk_root);

    // Starts run() on a daemon worker.
    void start();
    // The worker body.
    void run() const;

    // Whether an in-process update is under way: a second one would work on the same files.
    static bool running();

  private:
    std::string url_;
    UiPosterPtr ui_;
};

}  // namespace zuvek
