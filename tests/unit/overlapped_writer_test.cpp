#include "core/overlapped_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using zuvek::OutputFile;
using zuvek::OverlappedWriter;
using zuvek::test::read_file;

constexpr std::size_t KEPT = 2;

// A producer that keeps to the writer's terms and no further: it fills a ring of one buffer
// more than the writer may hold, so every buffer is overwritten as soon as the terms allow.
// A writer that returned before the oldest of its held bytes were written would put the
// overwritten bytes into the file.
TEST(OverlappedWriter, WritesEveryChunkInOrderWhileTheProducerReusesItsBuffers) {
    zuvek::test::TempWorkDir work;
    std::array<std::vector<char>, KEPT + 1> ring;
    std::string expected;
    {
        OutputFile out("file.bin");
        OverlappedWriter writer(out, KEPT);
        for (int chunk = 0; chunk < 400; ++chunk) {
            auto& buffer = ring[chunk % ring.size()];
            buffer.assign(static_cast<std::size_t>(50000 + chunk * 37), static_cast<char>(chunk));
            writer.write(std::string_view(buffer.data(), buffer.size()));
            expected.append(buffer.data(), buffer.size());
        }
        writer.finish();
        out.close();
    }
    const auto written = read_file("file.bin");
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

TEST(OverlappedWriter, AFailedWriteReachesTheProducer) {
    if (zuvek::platform::WINDOWS)
        GTEST_SKIP() << "no device that is always full";
    OutputFile out("/dev/full");
    OverlappedWriter writer(out, KEPT);
    const std::string chunk(1 << 20, 'x');
    EXPECT_THROW(
        {
            for (int i = 0; i < 10; ++i)
                writer.write(chunk);
            writer.finish();
        },
        fs::filesystem_error);
}

// An entry that fails to decode leaves its queued bytes unwritten; the writer must still stop.
TEST(OverlappedWriter, StopsWithBytesStillQueued) {
    zuvek::test::TempWorkDir work;
    OutputFile out("file.bin");
    const std::string chunk(1 << 20, 'x');
    {
        OverlappedWriter writer(out, KEPT);
        writer.write(chunk);
        writer.write(chunk);
    }
    out.close();
    EXPECT_LE(fs::file_size("file.bin"), 2 * chunk.size());
}

}  // namespace
