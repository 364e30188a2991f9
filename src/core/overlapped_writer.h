#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/output_file.h"

namespace zuvek {

// Writes to a file on a thread of its own, so that whoever produces the bytes can make the next
// ones meanwhile. The bytes are not copied: what write() was given must stay unchanged until
// `kept` further writes have been handed over or finish() has returned.
class OverlappedWriter {
  public:
    OverlappedWriter(OutputFile& out, std::size_t kept);
    // Stops without writing what is still waiting: an entry that failed is thrown away anyway.
    ~OverlappedWriter();
    OverlappedWriter(const OverlappedWriter&) = delete;
    OverlappedWriter& operator=(const OverlappedWriter&) = delete;

    // Queues `bytes` once fewer than `kept` are waiting; rethrows an earlier write's failure.
    void write(std::string_view bytes);
    // Returns once everything is written; rethrows a write's failure.
    void finish();

  private:
    void write_queued();
    void rethrow_failure() const;

    OutputFile& out_;
    const std::size_t kept_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string_view> queued_;  // the front one is being written
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last, so that it starts once everything above is made
};

}  // namespace zuvek
