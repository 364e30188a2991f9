#include "core/updater.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include "core/console.h"
#include "core/http/client.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/program.h"
#include "platform/utf8_path.h"

namespace zuvek::updater {
namespace {

namespace fs = std::filesystem;
using console::print_line;

constexpr std::size_t DOWNLOAD_CHUNK_BYTES = 8192;
constexpr std::size_t EXTRACT_CHUNK_BYTES = 64 * 1024;
// The transport sets no limit of its own; a server that stops sending must not hold the
// updater's console open forever.
constexpr auto CONNECT_TIMEOUT = std::chrono::seconds(30);
constexpr auto NO_DATA_TIMEOUT = std::chrono::seconds(60);
constexpr std::string_view EXIT_PROMPT = "Нажмите Enter для выхода...";
constexpr std::string_view SHORT_PROMPT = "Нажмите Enter...";
constexpr std::string_view WINDOWS_REFUSED_CHARACTERS = ":<>|\"?*";

std::mutex& file_steps_mutex() {
    static std::mutex mutex;
    return mutex;
}

void wait_for_enter(const Options& options, std::string_view prompt) {
    console::print_prompt(prompt);
    std::string ignored;
    // Without an answer nobody pressed Enter, so the line is ended here.
    if (!options.input || !std::getline(*options.input, ignored))
        print_line("");
}

std::string type_name(const std::type_info& type) {
#if defined(__GNUG__)
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && name)
        return name.get();
#endif
    return type.name();
}

std::string only_https_text(const std::string& url) {
    return "обновление скачивается только по https, а не с " + url;
}

bool path_exists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// The values every step works with, formed once from the launcher path as given.
struct Layout {
    fs::path launcher;  // used unchanged for every test, rename and start
    fs::path folder;
    fs::path archive;
    fs::path backup;
    std::string expected_filename;

    explicit Layout(const std::string& launcher_arg)
        : launcher(path_from_utf8(launcher_arg)),
          folder(fs::absolute(launcher).parent_path()),
          archive(folder / "update.zip"),
          backup(fs::path(launcher).concat(".old")),
          expected_filename(utf8_path(launcher.filename())) {}
};

class ZipArchive {
  public:
    explicit ZipArchive(const fs::path& file) {
        int error = 0;
        archive_ = zip_open(utf8_path(file).c_str(), ZIP_RDONLY, &error);
        if (!archive_) {
            zip_error_t details;
            zip_error_init_with_code(&details, error);
            std::string text = zip_error_strerror(&details);
            zip_error_fini(&details);
            throw std::runtime_error(text);
        }
    }
    ~ZipArchive() { zip_discard(archive_); }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The ZIP format's own test: a readable end-of-central-directory record. libzip reads an
    // empty file as an empty archive, which no build download can be.
    static bool is_zip(const fs::path& file) {
        std::error_code error;
        auto size = fs::file_size(file, error);
        if (error || size == 0)
            return false;
        try {
            ZipArchive probe(file);
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }

    zip_uint64_t size() const { return zip_uint64_t(zip_get_num_entries(archive_, 0)); }
    // Names not flagged as UTF-8 are read in the ZIP format's old code page.
    std::string name(zip_uint64_t index) const { return zip_get_name(archive_, index, 0); }

    void write_member(zip_uint64_t index, const fs::path& target) const {
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> member(
            zip_fopen_index(archive_, index, 0), zip_fclose);
        if (!member)
            throw std::runtime_error(name(index) + ": " + zip_strerror(archive_));
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("не удалось открыть для записи: " + utf8_path(target));
        std::string buffer(EXTRACT_CHUNK_BYTES, '\0');
        zip_int64_t count = 0;
        // The last read also checks the member's CRC.
        while ((count = zip_fread(member.get(), buffer.data(), buffer.size())) > 0) {
            out.write(buffer.data(), std::streamsize(count));
        }
        if (count < 0)
            throw std::runtime_error(name(index) + ": " + zip_file_strerror(member.get()));
        out.close();
        if (!out)
            throw std::runtime_error("не удалось записать: " + utf8_path(target));
#ifndef _WIN32
        keep_program_flag(index, target);
#endif
    }

  private:
#ifndef _WIN32
    // A build made on a POSIX system records which members are programs; without the execute
    // permission the new launcher could not be started there. Only execute permission is taken
    // over, where the file is readable: the rest stays as the user's file mask made it.
    void keep_program_flag(zip_uint64_t index, const fs::path& target) const {
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive_, index, 0, &system, &attributes) != 0 ||
            system != ZIP_OPSYS_UNIX || ((attributes >> 16) & 0111) == 0) {
            return;
        }
        using fs::perms;
        perms current = fs::status(target).permissions();
        perms added = perms::owner_exec;
        if ((current & perms::group_read) != perms::none)
            added |= perms::group_exec;
        if ((current & perms::others_read) != perms::none)
            added |= perms::others_exec;
        fs::permissions(target, added, fs::perm_options::add);
    }
#endif

    zip_t* archive_ = nullptr;
};

// One run from the header on. A failure that no step handles itself escapes run() and is
// reported by main().
class Run {
  public:
    // `step` names the step under way, for the report of a failure that escapes run().
    Run(std::string url, Layout layout, const Options& options, const char*& step)
        : url_(std::move(url)), layout_(std::move(layout)), options_(options), step_(step) {}

    Outcome run() {
        print_header();
        download();
        if (!ZipArchive::is_zip(layout_.archive)) {
            const std::string failure = "Скачанный файл не ZIP!";
            print_line("ОШИБКА: " + failure);
            wait_for_enter(options_, SHORT_PROMPT);
            return {false, failure};
        }
        {
            std::lock_guard file_steps(file_steps_mutex());
            back_up_launcher();
            extract();
        }
        list_folder();
        if (path_exists(layout_.launcher)) {
            start_new_launcher();
            clean_up();
            return {true, ""};
        }
        const std::string failure = "Файл " + layout_.expected_filename + " НЕ НАЙДЕН в папке!";
        print_line("ОШИБКА: " + failure);
        print_line("Проверьте, что внутри ZIP архива лежит файл с именем '" +
                   layout_.expected_filename + "', а не папка или другое имя.");
        wait_for_enter(options_, EXIT_PROMPT);
        return {false, failure};
    }

  private:
    void print_header() {
        print_line("--- ОБНОВЛЕНИЕ ---");
        print_line("Папка лаунчера: " + utf8_path(layout_.folder));
        print_line("Ожидаемый файл лаунчера: " + layout_.expected_filename);
    }

    void download() {
        step_ = "download";
        if (!is_https_url(url_))
            throw std::invalid_argument(only_https_text(url_));
        print_line("Скачивание обновления с " + url_ + "...");
        http::Client client;
        http::Request request;
        request.url = url_;
        request.connect_timeout = CONNECT_TIMEOUT;
        request.no_data_timeout = NO_DATA_TIMEOUT;
        auto response = client.open(request);
        response->raise_for_status();
        // A redirect must not take the download off TLS either.
        if (!is_https_url(response->url()))
            throw std::invalid_argument(only_https_text(response->url()));

        std::ofstream out(layout_.archive, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("не удалось открыть для записи: " +
                                     utf8_path(layout_.archive));
        std::string chunk;
        for (bool more = true; more;) {
            chunk.clear();
            more = response->read_chunk(chunk, DOWNLOAD_CHUNK_BYTES);
            out.write(chunk.data(), std::streamsize(chunk.size()));
        }
        out.close();
        if (!out)
            throw std::runtime_error("не удалось записать: " + utf8_path(layout_.archive));
        print_line("Скачивание завершено.");
    }

    // A failed backup does not stop the run: extraction then tries to write over the old file.
    void back_up_launcher() {
        step_ = "backup";
        if (!path_exists(layout_.launcher))
            return;
        try {
            if (path_exists(layout_.backup))
                fs::remove(layout_.backup);
            fs::rename(layout_.launcher, layout_.backup);
            print_line("Старый файл переименован в: " + utf8_path(layout_.backup.filename()));
        } catch (const std::exception& e) {
            print_line(std::string("ВНИМАНИЕ: Не удалось переименовать старый файл: ") + e.what());
        }
    }

    void extract() {
        step_ = "extract";
        print_line("Распаковка архива...");
        ZipArchive archive(layout_.archive);
        for (zip_uint64_t index = 0; index < archive.size(); ++index) {
            std::string name = archive.name(index);
            fs::path target = layout_.folder;
            for (const auto& part : member_path_parts(name))
                target /= path_from_utf8(part);
            if (name.ends_with('/')) {
                fs::create_directories(target);
            } else if (target != layout_.folder) {
                fs::create_directories(target.parent_path());
                archive.write_member(index, target);
            }
        }
        print_line("Распаковка завершено.");
    }

    void list_folder() {
        step_ = "listing";
        print_line("");
        print_line("--- СОДЕРЖИМОЕ ПАПКИ ПОСЛЕ РАСПАКОВКИ ---");
        for (const auto& entry : fs::directory_iterator(layout_.folder)) {
            print_line(" -> " + utf8_path(entry.path().filename()));
        }
        print_line(std::string(42, '-'));
        print_line("");
    }

    void start_new_launcher() {
        step_ = "start";
        print_line("УСПЕХ: Файл " + layout_.expected_filename + " найден. Запускаю...");
        try {
            platform::start_in_new_console(layout_.launcher);
        } catch (const std::exception&) {
            platform::open_with_association(layout_.launcher);
        }
    }

    // The backup usually survives while the old launcher still runs from it; the next launcher
    // start removes it.
    void clean_up() {
        step_ = "clean-up";
        print_line("Очистка временных файлов...");
        std::this_thread::sleep_for(options_.cleanup_delay);
        try {
            if (fs::exists(layout_.archive))
                fs::remove(layout_.archive);
            if (fs::exists(layout_.backup))
                fs::remove(layout_.backup);
            print_line("Очистка завершена.");
        } catch (const std::exception& e) {
            print_line(std::string("Не удалось удалить временные файлы (не критично): ") +
                       e.what());
        }
    }

    std::string url_;
    Layout layout_;
    const Options& options_;
    const char*& step_;
};

Outcome report_unexpected(const Options& options, const char* step, const std::string& text,
                          const std::string& type) {
    print_line("КРИТИЧЕСКАЯ ОШИБКА: " + text);
    if (options.errors) {
        *options.errors << "updater failed at step " << step << ": " << type << ": " << text
                        << std::endl;
    }
    wait_for_enter(options, EXIT_PROMPT);
    return {false, text};
}

}  // namespace

Options Options::program() {
    return Options{&std::cin, &std::cerr};
}

Options Options::in_process() {
    return Options{platform::stdin_is_terminal() ? &std::cin : nullptr, &std::cerr};
}

Outcome run(const std::vector<std::string>& args, const Options& options) {
    if (args.size() < 2) {
        const std::string failure = "Error: Missing arguments.";
        print_line(failure);
        wait_for_enter(options, EXIT_PROMPT);
        return {false, failure};
    }
    const char* step = "start-up";
    try {
        return Run(args[0], Layout(args[1]), options, step).run();
    } catch (const std::exception& e) {
        return report_unexpected(options, step, e.what(), type_name(typeid(e)));
    } catch (...) {
        return report_unexpected(options, step, "неизвестная ошибка", "unknown");
    }
}

int main(const std::vector<std::string>& args, const Options& options) {
    run(args, options);
    return 0;
}

bool is_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size())
        return false;
    bool scheme_matches = std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
    });
    return scheme_matches && url[scheme.size()] != '/';
}

std::vector<std::string> member_path_parts(std::string_view stored_name, bool windows_names) {
    auto is_separator = [](char c) { return c == '/' || c == '\\'; };
    std::string_view name = stored_name;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
        name.remove_prefix(2);
    } else if (name.size() >= 2 && is_separator(name[0]) && is_separator(name[1])) {
        // \\server\...: the server's name belongs to the prefix, what follows is kept.
        name.remove_prefix(2);
        name = std::string_view(std::find_if(name.begin(), name.end(), is_separator), name.end());
    }

    std::vector<std::string> parts;
    while (!name.empty()) {
        auto end = std::find_if(name.begin(), name.end(), is_separator);
        std::string part(name.begin(), end);
        name = std::string_view(end == name.end() ? end : end + 1, name.end());
        if (part == "." || part == "..")
            continue;
        if (windows_names) {
            std::replace_if(
                part.begin(), part.end(),
                [](char c) { return WINDOWS_REFUSED_CHARACTERS.find(c) != std::string_view::npos; },
                '_');
            while (part.ends_with('.'))
                part.pop_back();
        }
        if (!part.empty())
            parts.push_back(std::move(part));
    }
    return parts;
}

std::unique_lock<std::mutex> hold_back_file_steps() {
    return std::unique_lock<std::mutex>(file_steps_mutex());
}

}  // namespace zuvek::updater
