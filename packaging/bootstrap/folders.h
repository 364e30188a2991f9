#pragma once

#include <filesystem>

// The two program folders: the package's read-only one, which root installs and upgrades, and
// the user's own, which the launcher runs from and updates itself in.
namespace zuvek::bootstrap {

// The package's program folder, found from this program's own file so that a package unpacked
// anywhere (a scratch root, DESTDIR) finds its own programs.
std::filesystem::path package_folder();

// ${XDG_DATA_HOME:-~/.local/share}/zuvek-launcher; a relative XDG_DATA_HOME is ignored, as the
// XDG base directory rules ask. Throws Failure when there is no home folder to go by.
std::filesystem::path user_folder();

}  // namespace zuvek::bootstrap
