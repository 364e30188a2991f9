#include "core/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/https_server.h"

namespace zuvek {
namespace {

using namespace std::chrono_literals;

// Holds tasks back until it is opened; counts how many wait at once.
class Gate {
  public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        most_waiting_ = std::max(most_waiting_, waiting_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait_for_waiting(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return waiting_ >= count; });
    }
    int most_waiting() {
        std::lock_guard lock(mutex_);
        return most_waiting_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    int most_waiting_ = 0;
    bool open_ = false;
};

// Counts finished tasks and waits for a number of them.
class Finished {
  public:
    void one() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool wait_for(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

TEST(WorkerPool, RunsAtMostItsWorkersAtOnceAndEveryTaskInTheEnd) {
    constexpr int TASKS = 40;
    WorkerPool pool(3);
    Gate gate;
    Finished finished;
    for (int i = 0; i < TASKS; ++i) {
        pool.submit([&] {
            gate.pass();
            finished.one();
        });
    }
    ASSERT_TRUE(gate.wait_for_waiting(3));
    // Time for a fourth task to start, were the pool to start one.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(gate.most_waiting(), 3);
    gate.open();
    ASSERT_TRUE(finished.wait_for(TASKS));
    EXPECT_EQ(gate.most_waiting(), 3);
}

TEST(WorkerPool, OneWorkerTakesTasksInTheOrderTheyWereQueued) {
    WorkerPool pool(1);
    std::mutex mutex;
    std::vector<int> order;
    Finished finished;
    for (int i = 0; i < 100; ++i) {
        pool.submit([&, i] {
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            finished.one();
        });
    }
    ASSERT_TRUE(finished.wait_for(100));
    std::lock_guard lock(mutex);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(order[i], i);
}

TEST(WorkerPool, AFailingTaskIsPrintedAndItsWorkerGoesOn) {
    test::ConsoleCapture console;
    WorkerPool pool(1);
    Finished finished;
    pool.submit([] { throw std::runtime_error("кончилась бумага"); });
    pool.submit([] { throw 42; });
    pool.submit([&] { finished.one(); });
    ASSERT_TRUE(finished.wait_for(1));
    EXPECT_EQ(console.lines(), (std::vector<std::string>{
                                   "[System] Ошибка фоновой задачи: кончилась бумага",
                                   "[System] Ошибка фоновой задачи",
                               }));
}

TEST(WorkerPool, ADestroyedPoolDropsWhatIsQueuedAndLetsTheRunningTaskFinish) {
    auto pool = std::make_unique<WorkerPool>(1);
    Gate gate;
    Finished finished;
    std::atomic<bool> queued_ran{false};
    auto held_by_queued = std::make_shared<int>(0);
    std::weak_ptr<int> queued_task = held_by_queued;
    pool->submit([&] {
        gate.pass();
        finished.one();
    });
    pool->submit([&, held_by_queued] { queued_ran = true; });
    held_by_queued.reset();
    ASSERT_TRUE(gate.wait_for_waiting(1));
    pool.reset();
    EXPECT_TRUE(queued_task.expired()) << "the queued task is dropped with the pool";
    gate.open();
    ASSERT_TRUE(finished.wait_for(1));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(queued_ran);
}

// Work counts until it has run, or has been dropped with its pool, and whatever it held has been
// released; a pool's idle worker does not count.
TEST(WaitForWorkers, ReturnsOnceAllWorkHandedToWorkersIsDone) {
    Gate gate;
    auto held_by_body = std::make_shared<int>(0);
    std::weak_ptr<int> body_capture = held_by_body;
    start_worker([&gate, held_by_body] { gate.pass(); });
    held_by_body.reset();
    auto pool = std::make_unique<WorkerPool>(1);
    pool->submit([&gate] { gate.pass(); });
    auto held_by_queued = std::make_shared<int>(0);
    std::weak_ptr<int> queued_capture = held_by_queued;
    pool->submit([held_by_queued] {});
    held_by_queued.reset();
    ASSERT_TRUE(gate.wait_for_waiting(2));

    EXPECT_FALSE(wait_for_workers(50ms));
    pool.reset();
    EXPECT_FALSE(wait_for_workers(50ms)) << "the pool's running task";
    EXPECT_TRUE(queued_capture.expired()) << "the queued task is dropped with its pool";
    gate.open();
    EXPECT_TRUE(wait_for_workers(20s));
    EXPECT_TRUE(body_capture.expired());

    auto idle = std::make_unique<WorkerPool>(1);
    Finished finished;
    idle->submit([&finished] { finished.one(); });
    ASSERT_TRUE(finished.wait_for(1));
    EXPECT_TRUE(wait_for_workers(20s)) << "an idle worker is no work";
}

}  // namespace
}  // namespace zuvek
