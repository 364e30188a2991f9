#include "support/update_fixtures.h"

#include <zip.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/https_server.h"

namespace zuvek::test {
namespace {

constexpr zip_uint32_t REGULAR_FILE = 0100000;

void check(bool ok, zip_t* archive, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + zip_strerror(archive));
}

}  // namespace

std::string make_zip(const std::vector<ZipMember>& members) {
    auto folder = make_temp_folder("zuvek-zip");
    auto file = folder / "archive.zip";
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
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
        zip_uint32_t mode = REGULAR_FILE | (member.program ? 0755 : 0644);
        check(zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                               mode << 16) == 0,
              archive, "zip_file_set_external_attributes");
    }
    check(zip_close(archive) == 0, archive, "zip_close");
    std::string bytes = read_file(file);
    std::filesystem::remove_all(folder);
    return bytes;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path probe_program() {
    return ZUVEK_PROBE_PROGRAM;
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
