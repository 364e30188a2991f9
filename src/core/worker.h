#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace zuvek {

// Runs `body` on a detached background thread. A failure escaping the body is printed to the
// console instead of ending the process. Workers never keep the process alive: main() ends the
// process through platform::end_process once the event loop returns.
void start_worker(std::function<void()> body);

// A fixed number of workers that take queued tasks in the order they were queued, so that a
// screen of ten thousand cards queues its work instead of starting ten thousand threads. Its
// workers are detached like start_worker's, print an escaping failure the same way and start
// with the first task. A pool that is destroyed drops the tasks still queued; a running task
// finishes.
class WorkerPool {
  public:
    explicit WorkerPool(std::size_t workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Any thread.
    void submit(std::function<void()> task);
    std::size_t workers() const { return workers_; }

  private:
    struct Queue;
    std::size_t workers_;
    std::shared_ptr<Queue> queue_;
};

// The size of a pool on this machine: half its cores, at least 2 and at most `most`.
std::size_t pool_size(std::size_t most = 4);

// Waits until every piece of work handed to a worker so far (start_worker's bodies, the pools'
// tasks) has run, or been dropped with its pool, but no longer than `limit`; whether it all has.
// Idle pool workers do not count. For a program that wants no work of its own under way when it
// ends (the tests).
bool wait_for_workers(std::chrono::milliseconds limit);

}  // namespace zuvek
