// Damaged and unusual entries through the whole extraction: the entry decoder's checks where it
// takes the entry, libzip's where it does not.
#include <gtest/gtest.h>
#include <zip.h>

#include <random>

#include "core/downloader.h"
#include "core/zip_reader.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using zuvek::test::crc_of;
using zuvek::test::deflated;
using zuvek::test::folder_content;
using zuvek::test::raw_zip;
using zuvek::test::RawEntry;
using zuvek::test::stored;
using zuvek::test::write_file;
using Files = zuvek::test::FolderContent;

std::string mixed_data() {
    std::mt19937 random(5);
    std::string data;
    for (int i = 0; i < 200000; ++i)
        data.push_back(i % 3 ? "level shader\n"[i % 13] : static_cast<char>(random()));
    return data;
}

std::string extraction_failure(const fs::path& archive, const fs::path& folder) {
    try {
        zuvek::downloader::_safe_extract_zip(archive, folder);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A large entry is written while it still decodes, so its checks come after most of it was
// written: nothing of it may stay.
void expect_each_damage_fails_naming_it(const std::string& data) {
    const auto crc = crc_of(data);
    const auto size = static_cast<std::uint32_t>(data.size());
    const auto deflate = deflated(data, 6);
    auto flipped_stored_block = deflated(data, 0);
    flipped_stored_block[flipped_stored_block.size() / 2] ^= 0x20;
    struct Case {
        std::string label;
        RawEntry entry;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"invalid deflate data",
         {"", 8, std::string(6, '\xff'), crc, size},
         "Zlib error: data error"},
        {"a flipped byte inside a stored block of a deflated entry",
         {"", 8, flipped_stored_block, crc, size},
         "CRC error"},
        {"a truncated entry",
         {"", 8, deflate.substr(0, deflate.size() / 2), crc, size},
         "CRC error"},
        {"a stored entry with a wrong CRC", {"", 0, data, crc ^ 1, size}, "CRC error"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.label);
        zuvek::test::TempWorkDir work;
        c.entry.name = "Игра/" + c.label + ".pak";
        write_file("game.zip", raw_zip({stored("first.txt", "fine"), c.entry,
                                         stored("later.txt", "written after")}));
        EXPECT_EQ(extraction_failure("game.zip", "target"),
                  "Повреждённый файл в архиве " + c.entry.name + ": " + c.reason);
        // The failing entry's folder stays, as one-at-a-time extraction makes it first.
        EXPECT_EQ(folder_content("target"), (Files{{"first.txt", "fine"}, {"Игра/", ""}}));
    }
}

TEST(UnpackingDamagedEntries, EachFailsNamingItAndNothingAfterItIsWritten) {
    expect_each_damage_fails_naming_it(mixed_data());
    std::string large;
    while (large.size() < zuvek::ZipReader::OVERLAPPED_WRITING_FROM)
        large += mixed_data();
    SCOPED_TRACE("an entry of " + std::to_string(large.size()) + " bytes");
    expect_each_damage_fails_naming_it(large);
}

TEST(UnpackingDamagedEntries, LargeEntriesAreWrittenWholeWhileTheyDecode) {
    zuvek::test::TempWorkDir work;
    std::string large;
    while (large.size() < zuvek::ZipReader::OVERLAPPED_WRITING_FROM + 12345)
        large += mixed_data();
    const auto size = static_cast<std::uint32_t>(large.size());
    write_file("game.zip", raw_zip({{"deflated.pak", 8, deflated(large), crc_of(large), size},
                                     stored("stored.pak", large),
                                     stored("small.txt", "small")}));
    zuvek::downloader::_safe_extract_zip("game.zip", "target");
    const auto content = folder_content("target");
    ASSERT_EQ(content.size(), 3u);
    EXPECT_TRUE(content.at("deflated.pak") == large);
    EXPECT_TRUE(content.at("stored.pak") == large);
    EXPECT_EQ(content.at("small.txt"), "small");
}

// Entries the decoder leaves alone are read by libzip as before: bzip2 unpacks, an encrypted
// entry fails for want of a password.
TEST(UnpackingDamagedEntries, EncryptedAndBzip2EntriesTakeLibzipsPath) {
    zuvek::test::TempWorkDir work;
    const auto data = mixed_data();
    int error = 0;
    zip_t* zip = zip_open("game.zip", ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(zip);
    const auto add = [&](const char* name, std::int32_t method) {
        zip_source_t* source = zip_source_buffer(zip, data.data(), data.size(), 0);
        const auto index = zip_file_add(zip, name, source, 0);
        EXPECT_GE(index, 0) << name;
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), method, 0);
        return static_cast<zip_uint64_t>(index);
    };
    add("packed.bz2", ZIP_CM_BZIP2);
    zip_file_set_encryption(zip, add("secret.bin", ZIP_CM_DEFLATE), ZIP_EM_AES_256, "password");
    add("later.txt", ZIP_CM_DEFLATE);
    ASSERT_EQ(zip_close(zip), 0);

    EXPECT_EQ(extraction_failure("game.zip", "target"),
              "Не удалось открыть файл в архиве secret.bin: No password provided");
    EXPECT_EQ(folder_content("target"), (Files{{"packed.bz2", data}}));
}

}  // namespace
