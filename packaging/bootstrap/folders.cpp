#include "folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "failure.h"

namespace zuvek::bootstrap {
namespace fs = std::filesystem;

namespace {

fs::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    errno = 0;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return entry->pw_dir;
    const int reason = errno != 0 ? errno : ENOENT;
    throw Failure{"не удалось найти домашнюю папку пользователя", "~",
                  std::error_code(reason, std::system_category())};
}

}  // namespace

fs::path package_folder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw Failure{"не удалось найти свою программу", "/proc/self/exe", error};
    return (self.parent_path() / ZUVEK_PACKAGE_FOLDER_FROM_BIN).lexically_normal();
}

fs::path user_folder() {
    fs::path data_home;
    if (const char* value = std::getenv("XDG_DATA_HOME"); value && fs::path(value).is_absolute())
        data_home = value;
    else
        data_home = home_folder() / ".local" / "share";
    return data_home / "zuvek-launcher";
}

}  // namespace zuvek::bootstrap
