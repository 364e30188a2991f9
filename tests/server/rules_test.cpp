#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "store/crypto.h"
#include "store/log.h"
#include "store/options.h"
#include "store/text.h"

namespace zuvek::store {
namespace {

TEST(CleanFileName, KeepsOnlyTheLastComponentWithoutControlCharacters) {
    struct Case {
        std::string uploaded, cleaned;
    };
    for (const Case& c :
         {Case{"game.zip", "game.zip"}, Case{"../../evil.zip", "evil.zip"},
          Case{"C:\\Users\\dev\\Игра.exe", "Игра.exe"},
          Case{"  spaced name.zip  ", "spaced name.zip"},
          Case{"bad\r\nname\x01.zip", "badname.zip"}, Case{"broken\xff.zip", "broken_.zip"},
          Case{"..", ""}, Case{"dir/", ""}}) {
        EXPECT_EQ(clean_file_name(c.uploaded), c.cleaned) << c.uploaded;
    }
}

TEST(CleanFileName, ShortensLongNamesOnACharacterBoundaryAndKeepsTheExtension) {
    std::string long_name;
    for (int i = 0; i < 150; ++i)
        long_name += "я";
    const std::string cleaned = clean_file_name(long_name + ".zip");
    EXPECT_LE(cleaned.size(), 200u);
    EXPECT_TRUE(cleaned.ends_with(".zip"));
    EXPECT_TRUE(is_valid_utf8(cleaned));
}

TEST(ContentDisposition, OffersTheRealNameFirstAndASafeAsciiNameSecond) {
    struct Case {
        std::string name, header;
    };
    for (const Case& c :
         {Case{"Game.zip", "attachment; filename*=UTF-8''Game.zip; filename=\"Game.zip\""},
          Case{"Тайга.zip",
               "attachment; filename*=UTF-8''%D0%A2%D0%B0%D0%B9%D0%B3%D0%B0.zip; "
               "filename=\"_____.zip\""},
          Case{"My Game.exe",
               "attachment; filename*=UTF-8''My%20Game.exe; filename=\"My Game.exe\""},
          Case{"a\"b;c'd\\e.zip",
               "attachment; filename*=UTF-8''a%22b%3Bc%27d%5Ce.zip; filename=\"a_b_c'd_e.zip\""},
          Case{"100%.zip", "attachment; filename*=UTF-8''100%25.zip; filename=\"100_.zip\""}}) {
        EXPECT_EQ(content_disposition(c.name), c.header) << c.name;
    }
}

TEST(TextRules, VersionsAndNumbers) {
    for (const char* good : {"1", "1.0", "2.10.3", "1.2.3.4.5"})
        EXPECT_TRUE(is_version(good)) << good;
    for (const char* bad : {"", ".", "1.", ".1", "1..2", "v1.2", "1.2a", "1,2", " 1.0"})
        EXPECT_FALSE(is_version(bad)) << bad;
    EXPECT_TRUE(is_decimal("999999", 6));
    EXPECT_FALSE(is_decimal("1000000", 6));
    EXPECT_FALSE(is_decimal("-1", 6));
    EXPECT_FALSE(is_decimal("", 6));
}

TEST(TextRules, ControlCharactersAreFoundUnlessAllowed) {
    struct Case {
        std::string text, allowed;
        bool found;
    };
    for (const Case& c :
         {Case{"Тайга: Зов — 2", "", false}, Case{std::string("a\0b", 3), "", true},
          Case{"a\tb", "", true}, Case{"a\tb\r\n", "\n\r\t", false}, Case{"a\x01b", "\n\r\t", true},
          Case{"a\x7f", "\n", true}, Case{"a\u0085b", "\n\r\t", true}, Case{"a\u009fb", "", true},
          Case{"a\u00a0b", "", false}, Case{"\u0100\u0400", "", false}}) {
        EXPECT_EQ(has_control_characters(c.text, c.allowed), c.found) << c.text;
    }
}

TEST(TextRules, Utf8IsCheckedAndCountedByCharacter) {
    EXPECT_TRUE(is_valid_utf8("Тайга: Зов"));
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong "/"
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a UTF-16 surrogate
    EXPECT_FALSE(is_valid_utf8("\xd0"));          // cut short
    EXPECT_EQ(character_count("Тайга"), 5u);
    EXPECT_EQ(character_count("a€😀"), 3u);
}

TEST(Passwords, AreSaltedAndVerifiedOnlyWithTheRightPassword) {
    const PasswordCost cheap{4, 8, 1};
    const std::string first = hash_password("correct horse", cheap);
    const std::string second = hash_password("correct horse", cheap);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.starts_with("scrypt$4$8$1$"));
    EXPECT_TRUE(verify_password("correct horse", first));
    EXPECT_TRUE(verify_password("correct horse", second));
    EXPECT_FALSE(verify_password("correct horsE", first));
    EXPECT_FALSE(verify_password("", first));
    std::string tampered = first;
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    EXPECT_FALSE(verify_password("correct horse", tampered));
    for (const char* stored : {"", "plain", "scrypt$99$8$1$00$00", "md5$x"})
        EXPECT_FALSE(verify_password("correct horse", stored)) << stored;
}

// Those who wait for a password hash get their turn in the order they came.
TEST(FifoGate, AdmitsWaitersInTheOrderTheyCame) {
    FifoGate gate(1);
    gate.enter();
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 12; ++i) {
        waiters.emplace_back([&, i] {
            gate.enter();
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            gate.leave();
        });
        while (gate.waiting() != static_cast<std::uint64_t>(i + 1))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    gate.leave();
    for (auto& waiter : waiters)
        waiter.join();
    std::vector<int> expected(12);
    for (int i = 0; i < 12; ++i)
        expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(gate.waiting(), 0u);
}

TEST(LogLines, ControlCharactersFromClientsCannotForgeALine) {
    struct Case {
        std::string text, logged;
    };
    for (const Case& c :
         {Case{"/games/\n[Mail] x: code 000000", "/games/\\n[Mail] x: code 000000"},
          Case{"a\nb\rc\td", "a\\nb\\rc\\td"},
          Case{std::string("nul\0bell\a\x1b[2Kdel\x7f", 17), "nul\\x00bell\\x07\\x1b[2Kdel\\x7f"},
          Case{"next line\u0085here", "next line\\u0085here"},
          Case{"Тайга ₽ ok", "Тайга ₽ ok"}})
        EXPECT_EQ(escape_controls(c.text), c.logged) << c.logged;
}

TEST(Secrets, TokensAndCodesAreRandom) {
    EXPECT_EQ(random_hex(32).size(), 64u);
    EXPECT_NE(random_hex(32), random_hex(32));
    for (int i = 0; i < 50; ++i)
        EXPECT_THAT(random_code(), testing::MatchesRegex("[0-9]{6}"));
}

TEST(Options, DefaultsAreTheDocumentedOnes) {
    const Options options = parse_options({});
    EXPECT_EQ(options.host, "127.0.0.1");
    EXPECT_EQ(options.port, 8443);
    EXPECT_EQ(options.launcher_version, ZUVEK_PROJECT_VERSION);
    EXPECT_EQ(options.resend_password, "blank_pwd_to_get_otps");
    EXPECT_EQ(options.player_password, "player123");
    EXPECT_EQ(options.admin_password, "admin123");
    EXPECT_TRUE(options.demo);
    EXPECT_FALSE(options.cert);
    EXPECT_EQ(options.connections_per_address, 256u);
    EXPECT_EQ(options.min_body_bytes_per_second, 4096u);
    EXPECT_EQ(options.sign_in_limits.failures_per_account, 10);
    EXPECT_EQ(options.sign_in_limits.failures_per_address, 100);
}

TEST(Options, ReadsEveryFlag) {
    const Options options = parse_options({"--port",
                                           "0",
                                           "--host",
                                           "0.0.0.0",
                                           "--data",
                                           "d",
                                           "--cert",
                                           "c.pem",
                                           "--key",
                                           "k.pem",
                                           "--launcher-version",
                                           "1.0.75",
                                           "--launcher-build",
                                           "b.zip",
                                           "--player-password",
                                           "p1",
                                           "--admin-password",
                                           "a1",
                                           "--resend-password",
                                           "r1",
                                           "--max-upload-mb",
                                           "5",
                                           "--connections-per-address",
                                           "12",
                                           "--body-rate-kib",
                                           "2",
                                           "--sign-in-failures-per-account",
                                           "4",
                                           "--sign-in-failures-per-address",
                                           "40",
                                           "--no-demo"});
    EXPECT_EQ(options.port, 0);
    EXPECT_EQ(options.host, "0.0.0.0");
    EXPECT_EQ(options.data_dir, "d");
    EXPECT_EQ(options.cert, "c.pem");
    EXPECT_EQ(options.key, "k.pem");
    EXPECT_EQ(options.launcher_version, "1.0.75");
    EXPECT_EQ(options.launcher_build, "b.zip");
    EXPECT_EQ(options.player_password, "p1");
    EXPECT_EQ(options.admin_password, "a1");
    EXPECT_EQ(options.resend_password, "r1");
    EXPECT_EQ(options.max_game_bytes, 5u << 20);
    EXPECT_EQ(options.connections_per_address, 12u);
    EXPECT_EQ(options.min_body_bytes_per_second, 2048u);
    EXPECT_EQ(options.sign_in_limits.failures_per_account, 4);
    EXPECT_EQ(options.sign_in_limits.failures_per_address, 40);
    EXPECT_FALSE(options.demo);
}

TEST(Options, RefusesWhatMakesNoSense) {
    for (const auto& arguments :
         std::vector<std::vector<std::string>>{{"--port"},
                                               {"--port", "70000"},
                                               {"--port", "80x"},
                                               {"--launcher-version", "v2"},
                                               {"--cert", "c.pem"},
                                               {"--key", "k.pem"},
                                               {"--max-upload-mb", "0"},
                                               {"--connections-per-address", "0"},
                                               {"--data", ""},
                                               {"--verbose"}}) {
        EXPECT_THROW(parse_options(arguments), UsageError) << arguments[0];
    }
}

}  // namespace
}  // namespace zuvek::store
