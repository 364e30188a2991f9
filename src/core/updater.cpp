#include "core/updater.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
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
#include "core/output_file.h"
#include "core/zip_reader.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/program.h"
#include "platform/utf8_path.h"

namespace zuvek::updater {
namespace {

namespace fs = std::filesystem;
using console::print_line;

constexpr std::size_t DOWNLOAD_CHUNK_BYTES = 8192;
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

// The ZIP format's own test: a readable end-of-central-directory record. libzip reads an empty
// file as an empty archive, which no build download can be.
bool is_zip(const fs::path& file) {
    std::error_code error;
    auto size = fs::file_size(file, error);
    if (error || size == 0)
        return false;
    try {
        ZipReader probe(file);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// The updater's own words for a file it cannot write, in place of the file system's.
OutputFile open_output(const fs::path& file, const std::function<OutputFile()>& open) {
    try {
        return open();
    } catch (const fs::filesystem_error&) {
        throw std::runtime_error("не удалось открыть для записи: " + utf8_path(file));
    }
}

template <typename Write>
void write_or_explain(const fs::path& file, Write write) {
    try {
        write();
    } catch (const fs::filesystem_error&) {
        throw std::runtime_error("не удалось записать: " + utf8_path(file));
    }
}

// Names not flagged as UTF-8 are read in the ZIP format's old code page. A build made on a
// POSIX system records which members are programs; without the execute permission the new
// launcher could not be started there.
void write_member(const ZipReader& archive, std::uint64_t index, const std::string& name,
                  const fs::path& target, zip_decoding::EntryDecoder& decoder) {
    auto out = open_output(target, [&] { return OutputFile(target); });
    try {
        write_or_explain(target, [&] {
            archive.write_entry(index, name, out, decoder);
            out.close();
        });
    } catch (const ZipEntryError& e) {
        throw std::runtime_error(name + ": " + e.reason());
    }
    archive.keep_execute_bits(index, target);
}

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
        if (!is_zip(layout_.archive)) {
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

        // The archive takes its name only once whole, so that a broken download never passes
        // for one.
        auto out =
            open_output(layout_.archive, [&] { return create_temporary_file(layout_.folder); });
        const auto temporary = out.path();
        try {
            write_or_explain(layout_.archive, [&] {
                std::string chunk;
                for (bool more = true; more;) {
                    chunk.clear();
                    more = response->read_chunk(chunk, DOWNLOAD_CHUNK_BYTES);
                    out.write(chunk);
                }
                out.close();
                fs::rename(temporary, layout_.archive);
            });
        } catch (...) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw;
        }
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
        ZipReader archive(layout_.archive);
        zip_decoding::EntryDecoder decoder;
        for (std::uint64_t index = 0; index < archive.size(); ++index) {
            std::string name = archive.name(index);
            fs::path target = layout_.folder;
            for (const auto& part : member_path_parts(name))
                target /= path_from_utf8(part);
            if (name.ends_with('/')) {
                fs::create_directories(target);
            } else if (target != layout_.folder) {
                fs::create_directories(target.parent_path());
                write_member(archive, index, name, target, decoder);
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
