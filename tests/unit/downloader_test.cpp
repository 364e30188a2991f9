#include "core/downloader.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/utf8_path.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/test_poster.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using zuvek::test::read_file;
namespace downloader = zuvek::downloader;
using namespace std::chrono_literals;
using Clock = downloader::ProgressMeter::Clock;

// A response whose body is handed out in the given pieces, optionally breaking after them.
class FakeResponse : public zuvek::http::StreamedResponse {
  public:
    FakeResponse(zuvek::http::Headers headers, std::vector<std::string> pieces, bool breaks = false)
        : headers_(std::move(headers)), pieces_(std::move(pieces)), breaks_(breaks) {}

    long status() const override { return 200; }
    const std::string& reason() const override { return reason_; }
    const std::string& url() const override { return url_; }
    const zuvek::http::Headers& headers() const override { return headers_; }
    bool read_chunk(std::string& out, std::size_t max_bytes) override {
        requested_sizes.push_back(max_bytes);
        if (next_ < pieces_.size()) {
            out += pieces_[next_++];
            return true;
        }
        if (breaks_)
            throw zuvek::http::TransportError("Connection reset by peer");
        return false;
    }
    void raise_for_status() override {}
    std::size_t buffered_bytes() const override { return 0; }

    std::vector<std::size_t> requested_sizes;

  private:
    zuvek::http::Headers headers_;
    std::vector<std::string> pieces_;
    bool breaks_;
    std::size_t next_ = 0;
    std::string reason_ = "OK";
    std::string url_ = "https://127.0.0.1/download";
};

zuvek::http::Headers disposition(const std::string& name) {
    return {{"Content-Disposition", "attachment; filename=\"" + name + "\""}};
}

TEST(ContentDisposition, NameRule) {
    struct Case {
        std::string header;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"attachment; filename=Game.zip", "Game.zip"},
        {"attachment; filename=\"Game.zip\"", "Game.zip"},
        {"attachment; filename='Game.zip'", "Game.zip"},
        {"attachment; filename=UTF-8''%D0%98%D0%B3%D1%80%D0%B0.zip", "Игра.zip"},
        {"attachment; filename=a:b.zip", "a_b.zip"},
        {"attachment; filename*=UTF-8''Game.zip", "fallback"},
        {"attachment; filename=a.zip; filename*=UTF-8''b.zip", "a.zip"},
        {"attachment; filename*=UTF-8''b.zip; filename=a.zip", "b.zip"},
        {"attachment; filename=utf-8''x.zip", "utf-8"},
        {"attachment; filename=a%2Fb.zip", "a_b.zip"},
        {"attachment; filename=%5C%3C%3E%3A%22%7C%3F%2A%3B.zip", "_________.zip"},
        {"attachment; filename= spaced name .zip", " spaced name .zip"},
        {"attachment; filename=100%.zip", "100%.zip"},
        {"attachment; filename=a+b%zz.zip", "a+b%zz.zip"},
        {"attachment; filename=%FF%D0.zip", "\xEF\xBF\xBD\xEF\xBF\xBD.zip"},
        {"attachment; filename=UTF-8", "UTF-8"},
        {"attachment; filename=UTF-8'", "UTF-8"},
        {"attachment; filename=", "fallback"},
        {"attachment; filename=\"", "fallback"},
        {"attachment; filename=\"\"; filename=c.zip", "c.zip"},
        {"attachment; FILENAME=Game.zip", "fallback"},
        {"inline", "fallback"},
        {"", "fallback"},
        // Names that would stand for the folder itself or its parent.
        {"attachment; filename=..", "fallback"},
        {"attachment; filename=\".\"", "fallback"},
        {"attachment; filename=%2E%2E", "fallback"},
        // A NUL would end the name early where the file system reads it.
        {"attachment; filename=a.exe%00.zip", "a.exe_.zip"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(downloader::filename_from_content_disposition(c.header, "fallback"), c.expected)
            << c.header;
    }
    EXPECT_EQ(downloader::filename_from_content_disposition("", "a?b:c"), "a_b_c");
}

TEST(ProgressText, BothForms) {
    struct Case {
        std::uint64_t downloaded;
        std::optional<std::uint64_t> total;
        double speed;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {13107200, 83886080, 3.2, "⏬ 12.5/80.0MB (15%) | 3.2MB/s"},
        {13107200, std::nullopt, 3.2, "⏬ 12.5 MB | 3.2 MB/s"},
        {13107200, 0, 3.25, "⏬ 12.5 MB | 3.2 MB/s"},
        {199, 200, 0.0, "⏬ 0.0/0.0MB (99%) | 0.0MB/s"},            // truncated, not rounded
        {3145728, 1048576, 0.05, "⏬ 3.0/1.0MB (300%) | 0.1MB/s"},  // not capped at 100
        {0, 1048576, 0.0, "⏬ 0.0/1.0MB (0%) | 0.0MB/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(downloader::progress_text(c.downloaded, c.total, c.speed), c.expected);
    }
}

TEST(ProgressMeter, TextsMoreThanAFifthApartSpeedOverHalfSeconds) {
    const auto start = Clock::now();
    downloader::ProgressMeter meter(std::nullopt, start);
    constexpr std::size_t MiB = 1048576;
    struct Step {
        std::chrono::milliseconds at;
        std::optional<std::string> text;
    };
    const std::vector<Step> steps = {
        {0ms, "⏬ 1.0 MB | 0.0 MB/s"},  // the first chunk always gets a text
        {100ms, std::nullopt},
        {200ms, std::nullopt},  // exactly 0.2 s is not more than 0.2 s
        {201ms, "⏬ 4.0 MB | 0.0 MB/s"},
        {499ms, "⏬ 5.0 MB | 0.0 MB/s"},   // no speed before half a second
        {500ms, std::nullopt},            // speed measured, but the text is not due
        {701ms, "⏬ 7.0 MB | 12.0 MB/s"},  // 6 MiB in the first 0.5 s window
        {999ms, "⏬ 8.0 MB | 12.0 MB/s"},
        {1000ms, std::nullopt},
        {1300ms, "⏬ 10.0 MB | 6.0 MB/s"},  // the last whole window only: 3 MiB in 0.5 s
    };
    for (const auto& step : steps) {
        EXPECT_EQ(meter.add_chunk(MiB, start + step.at), step.text) << step.at.count() << " ms";
    }
    EXPECT_EQ(meter.downloaded(), steps.size() * MiB);
}

TEST(SaveFile, StreamsTheBodyUnderTheGivenName) {
    zuvek::test::TempWorkDir work;
    auto headers = disposition("Игра:1.exe");
    headers.emplace("content-length", "11");
    FakeResponse response(headers, {"hello", "", " world"});
    std::vector<std::string> texts;
    const auto path =
        downloader::save_file(response, "installer", "library/nested/Game",
                              [&](const std::string& text) { texts.push_back(text); });
    EXPECT_EQ(path, fs::path("library/nested/Game") / zuvek::path_from_utf8("Игра_1.exe"));
    EXPECT_EQ(read_file(path), "hello world");
    EXPECT_EQ(texts, std::vector<std::string>{"⏬ 0.0/0.0MB (45%) | 0.0MB/s"});
    for (const auto size : response.requested_sizes)
        EXPECT_EQ(size, 16384u);

    FakeResponse again(disposition("Игра:1.exe"), {"new"});
    downloader::save_file(again, "installer", "library/nested/Game");
    EXPECT_EQ(read_file(path), "new");
}

TEST(SaveFile, MalformedContentLengthFailsBeforeAnyFile) {
    zuvek::test::TempWorkDir work;
    for (const std::string length : {"abc", "12x", "1.5"}) {
        auto headers = disposition("game.exe");
        headers.emplace("Content-Length", length);
        FakeResponse response(headers, {"body"});
        EXPECT_THROW(downloader::save_file(response, "installer", "dir"), std::runtime_error);
        EXPECT_FALSE(fs::exists("dir/game.exe")) << length;
    }
}

TEST(SaveFile, BrokenTransferKeepsThePartialFile) {
    zuvek::test::TempWorkDir work;
    FakeResponse response(disposition("game.exe"), {"part one ", "part two"}, true);
    EXPECT_THROW(downloader::save_file(response, "installer", "dir"), zuvek::http::TransportError);
    EXPECT_EQ(read_file("dir/game.exe"), "part one part two");
}

// What the UI thread sees of one download, in order.
struct Observed {
    std::vector<std::string> progress;
    std::vector<std::string> errors;
    int finished = 0;
    bool off_the_ui_thread = false;
};

void start(std::unique_ptr<FakeResponse> response, const std::string& fallback,
           std::shared_ptr<zuvek::test::TestPoster> poster, Observed& seen,
           std::shared_ptr<int> token = {}) {
    const auto ui_thread = std::this_thread::get_id();
    const auto check = [&seen, ui_thread] {
        if (std::this_thread::get_id() != ui_thread)
            seen.off_the_ui_thread = true;
    };
    downloader::start_download(
        std::move(response), fallback, "target", poster,
        [&seen, check, token] { check(), ++seen.finished; },
        [&seen, check](const std::string& text) { check(), seen.errors.push_back(text); },
        [&seen, check](const std::string& text) { check(), seen.progress.push_back(text); });
}

TEST(BackgroundDownloader, ReportsProgressUnpackingAndSuccessOnTheUiThread) {
    zuvek::test::TempWorkDir work;
    auto poster = std::make_shared<zuvek::test::TestPoster>();
    Observed seen;
    start(std::make_unique<FakeResponse>(disposition("Game.EXE"),
                                         std::vector<std::string>{"MZ", "rest"}),
          "installer", poster, seen);
    ASSERT_TRUE(poster->run_until([&] { return seen.finished + seen.errors.size() > 0; }));
    EXPECT_EQ(seen.finished, 1);
    EXPECT_EQ(seen.progress,
              (std::vector<std::string>{"⏬ 0.0 MB | 0.0 MB/s",
                                        "⚙️ Распаковка архива..."}));
    EXPECT_FALSE(seen.off_the_ui_thread);
    EXPECT_EQ(read_file("target/Game.EXE"), "MZrest");
}

TEST(BackgroundDownloader, UnsupportedFileIsDeletedAndReported) {
    zuvek::test::TempWorkDir work;
    auto poster = std::make_shared<zuvek::test::TestPoster>();
    Observed seen;
    start(std::make_unique<FakeResponse>(zuvek::http::Headers{}, std::vector<std::string>{"data"}),
          "installer", poster, seen);
    ASSERT_TRUE(poster->run_until([&] { return seen.finished + seen.errors.size() > 0; }));
    EXPECT_EQ(seen.errors, std::vector<std::string>{downloader::UNSUPPORTED_FORMAT_TEXT});
    EXPECT_EQ(seen.finished, 0);
    EXPECT_EQ(seen.progress.back(), "⚙️ Распаковка архива...");
    EXPECT_FALSE(fs::exists("target/installer"));
    EXPECT_TRUE(fs::is_empty("target"));
}

TEST(BackgroundDownloader, NothingIsPostedOnceTheWindowIsGone) {
    zuvek::test::TempWorkDir work;
    auto poster = std::make_shared<zuvek::test::TestPoster>();
    poster->close();
    Observed seen;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> worker_holds = token;
    start(std::make_unique<FakeResponse>(disposition("game.exe"), std::vector<std::string>{"body"},
                                         true),
          "installer", poster, seen, std::move(token));
    // The worker drops its callbacks when it ends.
    const auto deadline = Clock::now() + 20s;
    while (!worker_holds.expired() && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(worker_holds.expired());
    EXPECT_EQ(poster->posted(), 0);
    EXPECT_EQ(read_file("target/game.exe"), "body");
}

}  // namespace
