#include "core/overlapped_writer.h"

namespace zuvek {

OverlappedWriter::OverlappedWriter(OutputFile& out, std::size_t kept)
    : out_(out), kept_(kept), thread_([this] { write_queued(); }) {}

OverlappedWriter::~OverlappedWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void OverlappedWriter::write(std::string_view bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_.size() < kept_ || failure_; });
    rethrow_failure();
    queued_.push_back(bytes);
    changed_.notify_all();
}

void OverlappedWriter::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_.empty() || failure_; });
    rethrow_failure();
}

void OverlappedWriter::write_queued() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !queued_.empty() || stopping_; });
        if (stopping_)
            return;
        const auto bytes = queued_.front();
        lock.unlock();
        std::exception_ptr failure;
        try {
            out_.write(bytes);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        queued_.pop_front();
        changed_.notify_all();
        if (failure) {
            failure_ = failure;
            return;
        }
    }
}

void OverlappedWriter::rethrow_failure() const {
    if (failure_)
        std::rethrow_exception(failure_);
}

}  // namespace zuvek
