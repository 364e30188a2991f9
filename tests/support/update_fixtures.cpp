#include "support/update_fixtures.h"

#include <zip.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/config.h"
#include "platform/files.h"
#include "support/files.h"
#include "support/https_server.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/process.h"
#include "platform/utf8_path.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

namespace zuvek::test {
namespace {

constexpr zip_uint32_t REGULAR_FILE = 0100000;

// A Windows program's text output ends its lines with "\r\n"; the tests compare lines.
std::string text_lines(std::string text) {
    if (!platform::WINDOWS)
        return text;
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}

void check(bool ok, zip_t* archive, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + zip_strerror(archive));
}

void damage(std::string& archive, const std::string& content) {
    const auto at = archive.find(content);
    if (content.empty() || at == std::string::npos ||
        archive.find(content, at + 1) != std::string::npos)
        throw std::runtime_error("the damaged member's content is not unique in the archive");
    archive[at + content.size() / 2] ^= 0x01;
}

}  // namespace

std::string make_zip(const std::vector<ZipMember>& members) {
    auto folder = make_temp_folder("zuvek-zip");
    auto file = folder / "archive.zip";
    int error = 0;
    zip_t* archive = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip_open failed");
    for (const auto& member : members) {
        if (member.name.ends_with('/')) {
            std::string folder_name = member.name.substr(0, member.name.size() - 1);
            check(zip_dir_add(archive, folder_name.c_str(), ZIP_FL_ENC_UTF_8) >= 0, archive,
                  "zip_dir_add");
            continue;
        }
        zip_source_t* source =
            zip_source_buffer(archive, member.content.data(), member.content.size(), 0);
        check(source != nullptr, archive, "zip_source_buffer");
        zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        check(index >= 0, archive, "zip_file_add");
        if (member.damaged) {
            check(zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0) == 0,
                  archive, "zip_set_file_compression");
        }
        zip_uint32_t mode = REGULAR_FILE | (member.program ? 0755 : 0644);
        check(zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                               mode << 16) == 0,
              archive, "zip_file_set_external_attributes");
    }
    check(zip_close(archive) == 0, archive, "zip_close");
    std::string bytes = read_file(file);
    std::filesystem::remove_all(folder);
    for (const auto& member : members) {
        if (member.damaged)
            damage(bytes, member.content);
    }
    return bytes;
}

const tls::SigningKey& update_signing_key() {
    static const auto key = tls::SigningKey::load(update_signing_key_file());
    return key;
}

std::filesystem::path update_signing_key_file() {
    return ZUVEK_UPDATE_TEST_KEY;
}

std::string update_signature(std::string_view archive) {
    return update_signing_key().sign_base64(archive);
}

std::string built_in_update_key() {
    return ZUVEK_BUILT_IN_UPDATE_KEY;
}

UseUpdateKey::UseUpdateKey(std::string public_key_base64) : previous_(config::UPDATE_PUBLIC_KEY()) {
    config::set_update_public_key(std::move(public_key_base64));
}

UseUpdateKey::~UseUpdateKey() {
    config::set_update_public_key(previous_);
}

std::filesystem::path probe_program() {
    return ZUVEK_PROBE_PROGRAM;
}

std::filesystem::path updater_program() {
    return ZUVEK_UPDATER_PROGRAM;
}

#ifdef _WIN32

namespace {

// Our environment block with `extra` ("NAME=value") added.
std::wstring environment_with(const std::vector<std::string>& extra) {
    std::wstring block;
    wchar_t* own = GetEnvironmentStringsW();
    for (const wchar_t* entry = own; *entry; entry += std::wcslen(entry) + 1)
        block.append(entry).push_back(L'\0');
    FreeEnvironmentStringsW(own);
    for (const auto& entry : extra)
        block.append(path_from_utf8(entry).wstring()).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

HANDLE inheritable_file(const std::filesystem::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the program with its standard streams in these files and returns its exit status.
int run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& extra_environment,
                 const std::filesystem::path& out_file, const std::filesystem::path& err_file) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inheritable_file(out_file, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritable_file(err_file, GENERIC_WRITE, CREATE_ALWAYS);
    auto line = platform::command_line(program, args);
    auto environment = environment_with(extra_environment);
    PROCESS_INFORMATION process = {};
    const bool started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                                        environment.data(), nullptr, &startup, &process);
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        CloseHandle(handle);
    if (!started)
        throw std::runtime_error("cannot start " + program.string());
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(exit_code);
}

}  // namespace

#else

namespace {

int run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& extra_environment,
                 const std::filesystem::path& out_file, const std::filesystem::path& err_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT, 0600);

    std::vector<std::string> storage{program.string()};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : storage)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment_storage;
    for (char** entry = environ; *entry; ++entry)
        environment_storage.emplace_back(*entry);
    environment_storage.insert(environment_storage.end(), extra_environment.begin(),
                               extra_environment.end());
    std::vector<char*> environment;
    for (auto& entry : environment_storage)
        environment.push_back(entry.data());
    environment.push_back(nullptr);

    pid_t pid = 0;
    int error =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + program.string());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

#endif

ProgramResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& args,
                          const std::vector<std::string>& extra_environment) {
    auto folder = make_temp_folder("zuvek-run");
    ProgramResult result;
    result.exit_status =
        run_and_wait(program, args, extra_environment, folder / "out", folder / "err");
    result.out = text_lines(read_file(folder / "out"));
    result.err = text_lines(read_file(folder / "err"));
    // Windows may keep the files a moment longer than the program that wrote them.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}

void remove_folder(const std::filesystem::path& folder) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        if (!error)
            return;
        if (std::chrono::steady_clock::now() > deadline)
            throw std::filesystem::filesystem_error("cannot remove", folder, error);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::map<std::string, std::vector<std::string>> wait_for_probe_record(
    const std::filesystem::path& folder, std::chrono::milliseconds timeout) {
    auto record = folder / "probe_record.txt";
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(record)) {
        if (std::chrono::steady_clock::now() > deadline)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::map<std::string, std::vector<std::string>> values;
    std::istringstream lines(read_file(record));
    for (std::string line; std::getline(lines, line);) {
        auto equals = line.find('=');
        values[line.substr(0, equals)].push_back(line.substr(equals + 1));
    }
    return values;
}

}  // namespace zuvek::test
