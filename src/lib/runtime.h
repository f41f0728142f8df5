#pragma once
// The asynchronous runtime of the commands: tasks on a small Asio thread pool, their
// blocking work on a pool that grows on demand, so a print never waits behind a long
// start of the local server or a network scan.

#include <asio/thread_pool.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace host {

class BlockingPool {
public:
    explicit BlockingPool(std::chrono::milliseconds idle_linger = std::chrono::seconds(10));
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Runs `job` on an idle worker, or on a new one when every worker is busy.
    void run(std::function<void()> job);
    // Stops taking jobs; workers still blocked in a job are left to end on their own.
    void shutdown();
    std::size_t workers() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

class Runtime {
public:
    Runtime();
    ~Runtime();
    void spawn(std::function<void()> task);
    void spawn_blocking(std::function<void()> job);
    // Ends the task pool and the blocking pool without waiting for blocked jobs.
    void shutdown();

private:
    asio::thread_pool tasks_;
    BlockingPool blocking_;
    bool down_ = false;
};

}  // namespace host
