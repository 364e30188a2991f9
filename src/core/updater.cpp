#include "core/updater.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include "core/build_signature.h"
#include "core/config.h"
#include "core/console.h"
#include "core/http/client.h"
#include "core/http/url.h"
#include "core/output_file.h"
#include "core/updater_swap.h"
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
const std::string SIGNATURE_REFUSED = "подпись обновления не подтверждена";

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

std::string only_from_store_text(const std::string& url) {
    return "обновление скачивается только с сервера магазина " + config::BASE_URL() + ", а не с " +
           url;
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

// A member of the build archive and where it lands.
struct Member {
    std::uint64_t index;
    std::string name;  // names not flagged as UTF-8 are read in the ZIP format's old code page
    std::vector<std::string> parts;
    fs::path target;
    bool folder;
};

std::vector<Member> plan_members(const ZipReader& archive, const fs::path& folder) {
    std::vector<Member> members;
    for (std::uint64_t index = 0; index < archive.size(); ++index) {
        auto name = archive.name(index);
        auto parts = member_path_parts(name);
        // A file that would land on the launcher folder itself has no place.
        if (parts.empty())
            continue;
        fs::path target = folder;
        for (const auto& part : parts)
            target /= path_from_utf8(part);
        const bool is_folder = name.ends_with('/');
        members.push_back({index, std::move(name), std::move(parts), std::move(target), is_folder});
    }
    return members;
}

// A build made on a POSIX system records which members are programs; without the execute
// permission the new launcher could not be started there.
void write_member(BuildSwap& swap, const ZipReader& archive, const Member& member,
                  zip_decoding::EntryDecoder& decoder) {
    try {
        write_or_explain(member.target, [&] {
            swap.add_file(member.target, [&](OutputFile& out) {
                archive.write_entry(member.index, member.name, out, decoder);
                out.close();
                archive.keep_execute_bits(member.index, out.path());
            });
        });
    } catch (const ZipEntryError& e) {
        throw std::runtime_error(member.name + ": " + e.reason());
    }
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
        if (!signature_confirmed()) {
            print_line("ОШИБКА: " + SIGNATURE_REFUSED);
            wait_for_enter(options_, EXIT_PROMPT);
            return {false, SIGNATURE_REFUSED};
        }
        if (!is_zip(layout_.archive)) {
            const std::string failure = "Скачанный файл не ZIP!";
            print_line("ОШИБКА: " + failure);
            wait_for_enter(options_, SHORT_PROMPT);
            return {false, failure};
        }
        if (!replace_build())
            return launcher_not_found();
        list_folder();
        start_new_launcher();
        clean_up();
        return {true, ""};
    }

  private:
    void print_header() {
        print_line("--- ОБНОВЛЕНИЕ ---");
        print_line("Папка лаунчера: " + utf8_path(layout_.folder));
        print_line("Ожидаемый файл лаунчера: " + layout_.expected_filename);
    }

    // A build is code the launcher will run, so it comes from the store itself over verified
    // TLS, and a redirect may not lead elsewhere either.
    void download() {
        step_ = "download";
        if (!is_https_url(url_))
            throw std::invalid_argument(only_https_text(url_));
        if (!is_store_url(url_, config::BASE_URL()))
            throw std::invalid_argument(only_from_store_text(url_));
        print_line("Скачивание обновления с " + url_ + "...");
        auto response = client_.open(store_request(url_));
        response->raise_for_status();
        archive_url_ = response->url();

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

    // The redirects a download follows stay on the store's origin.
    static http::Request store_request(const std::string& url) {
        http::Request request;
        request.url = url;
        request.connect_timeout = CONNECT_TIMEOUT;
        request.no_data_timeout = NO_DATA_TIMEOUT;
        request.stay_on_origin = true;
        return request;
    }

    // With a key built in, an archive counts only with the store's signature beside it, and
    // nothing in it is read before that: not even the ZIP reader sees an archive the store did
    // not sign. An archive refused is removed.
    bool signature_confirmed() {
        const auto key = config::UPDATE_PUBLIC_KEY();
        if (key.empty())
            return true;
        step_ = "signature";
        const auto signature_url = archive_url_ + ".sig";
        print_line("Проверка подписи обновления с " + signature_url + "...");
        std::optional<std::string> refusal;
        try {
            refusal =
                build_signature::refusal(layout_.archive, download_signature(signature_url), key);
        } catch (const std::exception& e) {
            refusal = std::string("файл подписи не скачан: ") + e.what();
        }
        if (!refusal) {
            print_line("Подпись обновления подтверждена.");
            return true;
        }
        print_line("Проверка не пройдена: " + *refusal);
        std::error_code ignored;
        fs::remove(layout_.archive, ignored);
        return false;
    }

    std::string download_signature(const std::string& url) {
        auto response = client_.open(store_request(url));
        response->raise_for_status();
        std::string text;
        for (bool more = true; more;) {
            more = response->read_chunk(text, DOWNLOAD_CHUNK_BYTES);
            if (text.size() > build_signature::MAX_SIGNATURE_FILE)
                throw std::runtime_error(
                    "он длиннее " + std::to_string(build_signature::MAX_SIGNATURE_FILE) + " байт");
        }
        return text;
    }

    // The whole archive is checked before the old build is touched: it holds the launcher, and
    // every member is written whole, its CRC checked, beside its place. Should a later step
    // fail, the swap puts the old build back before the failure is reported. False when the
    // archive holds no launcher. The archive is closed again before the clean-up removes it.
    bool replace_build() {
        step_ = "check";
        const ZipReader archive(layout_.archive);
        const auto members = plan_members(archive, layout_.folder);
        if (!holds_launcher(members))
            return false;
        std::lock_guard file_steps(file_steps_mutex());
        BuildSwap swap(targets(members));
        write_members(swap, archive, members);
        back_up_launcher(swap);
        extract(swap);
        swap.keep();
        return true;
    }

    // The launcher stands at the top of the archive under its own name.
    bool holds_launcher(const std::vector<Member>& members) const {
        return std::any_of(members.begin(), members.end(), [this](const Member& member) {
            return !member.folder && member.parts == std::vector{layout_.expected_filename};
        });
    }

    Outcome launcher_not_found() {
        const std::string failure = "Файл " + layout_.expected_filename + " НЕ НАЙДЕН в папке!";
        print_line("ОШИБКА: " + failure);
        print_line("Проверьте, что внутри ZIP архива лежит файл с именем '" +
                   layout_.expected_filename + "', а не папка или другое имя.");
        wait_for_enter(options_, EXIT_PROMPT);
        return {false, failure};
    }

    static std::vector<fs::path> targets(const std::vector<Member>& members) {
        std::vector<fs::path> paths;
        for (const auto& member : members)
            paths.push_back(member.target);
        return paths;
    }

    void write_members(BuildSwap& swap, const ZipReader& archive,
                       const std::vector<Member>& members) {
        zip_decoding::EntryDecoder decoder;
        for (const auto& member : members) {
            if (member.folder)
                write_or_explain(member.target, [&] { swap.add_folder(member.target); });
            else
                write_member(swap, archive, member, decoder);
        }
    }

    // A failed backup does not stop the run: the old file is then moved aside like any other
    // file the new build replaces.
    void back_up_launcher(BuildSwap& swap) {
        step_ = "backup";
        if (!path_exists(layout_.launcher))
            return;
        try {
            if (path_exists(layout_.backup))
                fs::remove(layout_.backup);
            swap.move(layout_.launcher, layout_.backup);
            print_line("Старый файл переименован в: " + utf8_path(layout_.backup.filename()));
        } catch (const std::exception& e) {
            print_line(std::string("ВНИМАНИЕ: Не удалось переименовать старый файл: ") + e.what());
        }
    }

    void extract(BuildSwap& swap) {
        step_ = "extract";
        print_line("Распаковка архива...");
        try {
            swap.put_in_place();
        } catch (const fs::filesystem_error& e) {
            throw std::runtime_error("не удалось записать: " + utf8_path(e.path1()));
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
    std::string archive_url_;  // where the download ended, after redirects
    Layout layout_;
    const Options& options_;
    const char*& step_;
    http::Client client_;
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

bool is_store_url(std::string_view url, std::string_view base_url) {
    const auto origin = http::origin_of(url);
    return origin && origin == http::origin_of(base_url);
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
