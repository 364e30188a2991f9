#include <zlib.h>

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "core/downloader.h"
#include "core/http/client.h"
#include "platform/utf8_path.h"
#include "support/files.h"
#include "support/hostile_replies.h"
#include "support/https_server.h"
#include "support/test_poster.h"
#include "support/zip_builder.h"

// Downloads from a real HTTPS server through the launcher's client.
namespace {

namespace fs = std::filesystem;
namespace downloader = zuvek::downloader;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zuvek::test::read_file;

std::string gzip(const std::string& data) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string pseudo_random(std::size_t size) {
    std::string data(size, '\0');
    std::uint32_t state = 12345;
    for (auto& c : data)
        c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
    return data;
}

// Serves `body` in pieces of `piece` bytes, waiting `pause` before each one; with `cut_after`
// the connection drops once that many bytes were sent.
void serve_slowly(httplib::Response& res, std::shared_ptr<const std::string> body,
                  std::size_t piece, std::chrono::milliseconds pause,
                  std::size_t cut_after = std::string::npos) {
    res.set_content_provider(body->size(), "application/octet-stream",
                             [=](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset >= cut_after)
                                     return false;
                                 std::this_thread::sleep_for(pause);
                                 const auto n = std::min(piece, body->size() - offset);
                                 return sink.write(body->data() + offset, n);
                             });
}

struct TimedText {
    Clock::duration at;
    std::string text;
};

double speed_of(const std::string& text) {
    std::smatch match;
    EXPECT_TRUE(std::regex_search(text, match, std::regex(R"(\| ?([0-9]+\.[0-9]) ?MB/s$)")))
        << text;
    return match.empty() ? -1.0 : std::stod(match[1]);
}

class DownloadOverHttps : public testing::Test {
  protected:
    std::unique_ptr<zuvek::http::StreamedResponse> open(const std::string& path) {
        zuvek::http::Request request;
        request.url = server.origin() + path;
        return client.open(request);
    }

    std::vector<TimedText> save(const std::string& path, fs::path* saved = nullptr) {
        std::vector<TimedText> texts;
        const auto start = Clock::now();
        auto response = open(path);
        const auto file =
            downloader::save_file(*response, "installer", "target", [&](const std::string& text) {
                texts.push_back({Clock::now() - start, text});
            });
        if (saved)
            *saved = file;
        return texts;
    }

    zuvek::test::HttpsServer server;
    zuvek::test::UseServer use{server};
    zuvek::test::TempWorkDir work;
    zuvek::http::Client client;
};

TEST_F(DownloadOverHttps, TheFirstChunkAlwaysGivesAText) {
    const auto body = pseudo_random(200 * 1024);
    server.server().Get("/game", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition",
                       "attachment; filename=UTF-8''%D0%98%D0%B3%D1%80%D0%B0.exe");
        res.set_content(body, "application/octet-stream");
    });
    server.start();
    fs::path saved;
    const auto started = Clock::now();
    const auto texts = save("/game", &saved);
    const bool within_a_fifth = Clock::now() - started < 200ms;
    EXPECT_EQ(saved, fs::path("target") / zuvek::path_from_utf8("Игра.exe"));
    EXPECT_TRUE(read_file(saved) == body);
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(
        std::regex_match(texts[0].text, std::regex(R"(⏬ 0\.[0-2]/0\.2MB \([0-9]+%\) \| 0\.0MB/s)")))
        << texts[0].text;
    if (within_a_fifth) {
        EXPECT_EQ(texts.size(), 1u);
    }
}

TEST_F(DownloadOverHttps, SpeedStaysZeroForHalfASecondAndTextsComeAFifthApart) {
    const auto body = std::make_shared<const std::string>(pseudo_random(1024 * 1024));
    server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        serve_slowly(res, body, 64 * 1024, 60ms);
    });
    server.start();
    const auto texts = save("/slow");
    ASSERT_GE(texts.size(), 3u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(texts[i].text.find("/1.0MB (") != std::string::npos) << texts[i].text;
        if (texts[i].at < 500ms) {
            EXPECT_EQ(speed_of(texts[i].text), 0.0) << texts[i].text;
        }
        if (i > 0) {
            EXPECT_GE(texts[i].at - texts[i - 1].at, 190ms) << texts[i].text;
        }
    }
    EXPECT_GT(speed_of(texts.back().text), 0.0) << texts.back().text;
    EXPECT_TRUE(read_file("target/installer") == *body);
}

TEST_F(DownloadOverHttps, WithoutALengthEveryTextTakesTheSecondForm) {
    server.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [](std::size_t offset, httplib::DataSink& sink) {
                                             if (offset >= 3 * 100000) {
                                                 sink.done();
                                                 return true;
                                             }
                                             std::this_thread::sleep_for(250ms);
                                             const std::string piece(100000, 'x');
                                             return sink.write(piece.data(), piece.size());
                                         });
    });
    server.start();
    const auto texts = save("/chunked");
    ASSERT_GE(texts.size(), 2u);
    for (const auto& text : texts) {
        EXPECT_TRUE(
            std::regex_match(text.text, std::regex(R"(⏬ [0-9]+\.[0-9] MB \| [0-9]+\.[0-9] MB/s)")))
            << text.text;
    }
    EXPECT_EQ(read_file("target/installer"), std::string(300000, 'x'));
}

TEST_F(DownloadOverHttps, ACompressedTransferShowsMoreThanAHundredPercent) {
    std::string text;
    for (int i = 0; text.size() < 4 * 1024 * 1024; ++i)
        text += "уровень " + std::to_string(i) + "\n";
    const auto compressed = std::make_shared<const std::string>(gzip(text));
    server.server().Get("/packed", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        serve_slowly(res, compressed, compressed->size() / 4 + 1, 250ms);
    });
    server.start();
    const auto texts = save("/packed");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(texts.back().text, match, std::regex(R"(\(([0-9]+)%\))")))
        << texts.back().text;
    EXPECT_GT(std::stoi(match[1]), 100) << texts.back().text;
    EXPECT_TRUE(read_file("target/installer") == text);
}

// What the UI thread sees of one download.
struct Seen {
    std::vector<std::string> progress;
    std::vector<std::string> errors;
    int finished = 0;
    bool ended() const { return finished > 0 || !errors.empty(); }
};

void start(std::unique_ptr<zuvek::http::StreamedResponse> response,
           std::shared_ptr<zuvek::test::TestPoster> poster, Seen& seen,
           std::shared_ptr<int> token = {}) {
    downloader::start_download(
        std::move(response), "installer", "target", poster, [&seen, token] { ++seen.finished; },
        [&seen](const std::string& text) { seen.errors.push_back(text); },
        [&seen](const std::string& text) { seen.progress.push_back(text); });
}

TEST_F(DownloadOverHttps, ADroppedConnectionIsReportedAndThePartKept) {
    const auto body = std::make_shared<const std::string>(pseudo_random(1024 * 1024));
    server.server().Get("/cut", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"game.exe\"");
        serve_slowly(res, body, 64 * 1024, 1ms, 256 * 1024);
    });
    server.start();
    auto poster = std::make_shared<zuvek::test::TestPoster>();
    Seen seen;
    start(open("/cut"), poster, seen);
    ASSERT_TRUE(poster->run_until([&] { return seen.ended(); }));
    EXPECT_EQ(seen.finished, 0);
    ASSERT_EQ(seen.errors.size(), 1u);
    EXPECT_FALSE(seen.errors[0].empty());
    EXPECT_FALSE(seen.progress.empty());
    EXPECT_NE(seen.progress.back(), downloader::UNPACKING_TEXT);
    const auto kept = fs::file_size("target/game.exe");
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, 256u * 1024);
    EXPECT_TRUE(read_file("target/game.exe") == body->substr(0, kept));
}

// A disk of `capacity` bytes that the files below `folder` fill, seen through the free-space hook.
class SimulatedDisk {
  public:
    SimulatedDisk(fs::path folder, std::uintmax_t capacity) {
        downloader::UnpackingEnvironment environment;
        environment.free_space = [folder = fs::absolute(folder), capacity](const fs::path&) {
            std::uintmax_t used = 0;
            for (const auto& entry : fs::recursive_directory_iterator(folder))
                used += entry.is_regular_file() ? entry.file_size() : 0;
            return capacity - std::min(used, capacity);
        };
        downloader::set_unpacking_environment(std::move(environment));
    }
    ~SimulatedDisk() { downloader::set_unpacking_environment({}); }
};

TEST_F(DownloadOverHttps, ADownloadLeavesAQuarterGibibyteFreeOrStopsAndRemovesItsFile) {
    constexpr std::uintmax_t MIB = 1024 * 1024;
    const auto serve_as_game = [&](const std::string& path, zuvek::test::Handler body) {
        server.server().Get(path, [body](const httplib::Request& req, httplib::Response& res) {
            body(req, res);
            res.set_header("Content-Disposition", "attachment; filename=\"game.exe\"");
        });
    };
    const auto eight_mib = std::make_shared<const std::string>(pseudo_random(8 * MIB));
    serve_as_game("/announced", [eight_mib](const httplib::Request&, httplib::Response& res) {
        res.set_content(*eight_mib, "application/octet-stream");
    });
    serve_as_game("/endless", zuvek::test::endless_body(64 * MIB));
    server.start();

    struct Case {
        std::string path;
        std::uintmax_t room;  // free beyond the reserve before the download
        std::string failure;  // empty: the download fits
    };
    const Case cases[] = {
        {"/announced", 9 * MIB, ""},
        // Refused before anything is written: the announced length does not fit.
        {"/announced", 4 * MIB, "Недостаточно места на диске: нужно 264 МБ, свободно 260 МБ"},
        // Stopped on the way, the last bytes that fit written.
        {"/endless", 6 * MIB, "Недостаточно места на диске: нужно 257 МБ, свободно 256 МБ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " with " + std::to_string(c.room / MIB) + " MiB to spare");
        fs::remove_all("target");
        fs::create_directories("target");
        SimulatedDisk disk("target", downloader::FREE_SPACE_RESERVE + c.room);
        auto poster = std::make_shared<zuvek::test::TestPoster>();
        Seen seen;
        start(open(c.path), poster, seen);
        ASSERT_TRUE(poster->run_until([&] { return seen.ended(); }));
        if (c.failure.empty()) {
            EXPECT_TRUE(seen.errors.empty());
            EXPECT_TRUE(read_file("target/game.exe") == *eight_mib);
            continue;
        }
        EXPECT_EQ(seen.finished, 0);
        EXPECT_EQ(seen.errors, std::vector<std::string>{c.failure});
        EXPECT_TRUE(fs::is_empty("target")) << "the package file stayed";
    }
}

TEST_F(DownloadOverHttps, AnArchiveIsUnpackedAndFlattened) {
    zuvek::test::build_zip("package.zip", {{"Game/game.exe", "MZ"}, {"Game/data/a.dat", "a"}});
    const auto archive = read_file("package.zip");
    server.server().Get("/zip", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"Game.zip\"");
        res.set_content(archive, "application/zip");
    });
    server.start();
    auto poster = std::make_shared<zuvek::test::TestPoster>();
    Seen seen;
    start(open("/zip"), poster, seen);
    ASSERT_TRUE(poster->run_until([&] { return seen.ended(); }));
    EXPECT_EQ(seen.finished, 1);
    EXPECT_TRUE(seen.errors.empty());
    EXPECT_EQ(seen.progress.back(), downloader::UNPACKING_TEXT);
    EXPECT_EQ(zuvek::test::folder_content("target"),
              (zuvek::test::FolderContent{{"game.exe", "MZ"}, {"data/", ""}, {"data/a.dat", "a"}}));
}

TEST_F(DownloadOverHttps, NothingIsPostedAfterTheWindowIsGone) {
    const auto body = std::make_shared<const std::string>(pseudo_random(512 * 1024));
    server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"game.exe\"");
        serve_slowly(res, body, 64 * 1024, 40ms);
    });
    server.start();
    auto poster = std::make_shared<zuvek::test::TestPoster>();
    Seen seen;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> worker_holds = token;
    start(open("/slow"), poster, seen, std::move(token));
    ASSERT_TRUE(poster->run_until([&] { return !seen.progress.empty(); }));
    poster->close();
    const auto posted_while_open = poster->posted();
    const auto deadline = Clock::now() + 20s;
    while (!worker_holds.expired() && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(worker_holds.expired());
    EXPECT_EQ(poster->posted(), posted_while_open);
    EXPECT_EQ(seen.finished, 0);
    EXPECT_TRUE(read_file("target/game.exe") == *body);  // the worker itself went on
}

}  // namespace
