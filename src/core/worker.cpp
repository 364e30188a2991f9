#include "core/worker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "core/console.h"

namespace zuvek {
namespace {

void run_guarded(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        console::print_line(std::string("[System] Ошибка фоновой задачи: ") + e.what());
    } catch (...) {
        console::print_line("[System] Ошибка фоновой задачи");
    }
}

// How much work handed to workers has yet to run or be dropped.
struct Outstanding {
    std::mutex mutex;
    std::condition_variable none_left;
    std::size_t count = 0;

    void add() {
        std::lock_guard lock(mutex);
        ++count;
    }
    void remove() {
        std::lock_guard lock(mutex);
        if (--count == 0)
            none_left.notify_all();
    }
};

Outstanding& outstanding() {
    static Outstanding instance;
    return instance;
}

// A piece of work, counted as outstanding until it is destroyed: after it ran, or unrun with its
// pool. What the work holds is released before the count drops.
class CountedWork {
  public:
    explicit CountedWork(std::function<void()> work) : work_(std::move(work)) {
        outstanding().add();
    }
    ~CountedWork() {
        work_ = nullptr;
        outstanding().remove();
    }
    CountedWork(const CountedWork&) = delete;
    CountedWork& operator=(const CountedWork&) = delete;

    void run() const { run_guarded(work_); }

  private:
    std::function<void()> work_;
};

std::function<void()> counted(std::function<void()> work) {
    return [work = std::make_shared<const CountedWork>(std::move(work))] { work->run(); };
}

}  // namespace

void start_worker(std::function<void()> body) {
    std::thread(counted(std::move(body))).detach();
}

// Shared by the pool and its workers, so that a worker still running a task when the pool is
// destroyed finds its queue in place.
struct WorkerPool::Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    std::size_t started = 0;
    bool closed = false;

    // A worker's life: the next task, until the pool is gone.
    static void serve(const std::shared_ptr<Queue>& queue) {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(queue->mutex);
                queue->ready.wait(lock, [&] { return queue->closed || !queue->tasks.empty(); });
                if (queue->closed)
                    return;
                task = std::move(queue->tasks.front());
                queue->tasks.pop_front();
            }
            task();
        }
    }
};

WorkerPool::WorkerPool(std::size_t workers)
    : workers_(std::max<std::size_t>(1, workers)), queue_(std::make_shared<Queue>()) {}

WorkerPool::~WorkerPool() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
    dropped.swap(queue_->tasks);
    queue_->ready.notify_all();
}

void WorkerPool::submit(std::function<void()> task) {
    bool start_one = false;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->tasks.push_back(counted(std::move(task)));
        // A worker is started while every one started so far may be busy.
        if (queue_->started < workers_) {
            ++queue_->started;
            start_one = true;
        }
    }
    if (start_one)
        std::thread([queue = queue_] { Queue::serve(queue); }).detach();
    else
        queue_->ready.notify_one();
}

std::size_t pool_size(std::size_t most) {
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores / 2, 2, std::max<std::size_t>(2, most));
}

bool wait_for_workers(std::chrono::milliseconds limit) {
    auto& work = outstanding();
    std::unique_lock lock(work.mutex);
    return work.none_left.wait_for(lock, limit, [&] { return work.count == 0; });
}

}  // namespace zuvek
