/*
 * Runs closures on two pools: a two-thread Asio pool for tasks, and detached threads, added when
 * too few workers are idle, for blocking jobs. The blocking workers and their owner share one
 * state block, whose mutex guards the queue, the counts and the stop flag. A worker takes jobs
 * until the pool is stopped or it has idled for the linger time.
 */
#include "lib/runtime.h"

#include <asio/post.hpp>
#include <thread>

namespace host {

struct BlockingPool::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::size_t workers = 0;
    std::size_t idle = 0;
    bool stopped = false;
    std::chrono::milliseconds linger;
};

namespace {

void worker_loop(std::shared_ptr<BlockingPool::Shared> shared);

}  // namespace

BlockingPool::BlockingPool(std::chrono::milliseconds idle_linger) : shared_(std::make_shared<Shared>()) {
    shared_->linger = idle_linger;
}

BlockingPool::~BlockingPool() { shutdown(); }

void BlockingPool::run(std::function<void()> job) {
    std::unique_lock lock(shared_->mutex);
    if (shared_->stopped) return;
    shared_->jobs.push_back(std::move(job));
    // Compares with the whole queue because a notified worker counts as idle until it wakes. With
    // one idle worker, a first job finds 1 >= 1 and notifies; a second one pushed before the
    // wake-up finds 1 >= 2 false and starts a thread.
    if (shared_->idle >= shared_->jobs.size()) {
        shared_->wake.notify_one();
        return;
    }
    ++shared_->workers;
    lock.unlock();
    // Workers own a share of the pool state, so a worker blocked past shutdown is safe.
    std::thread([s = shared_] { worker_loop(s); }).detach();
}

void BlockingPool::shutdown() {
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = true;
    shared_->jobs.clear();
    shared_->wake.notify_all();
}

std::size_t BlockingPool::workers() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->workers;
}

namespace {

void worker_loop(std::shared_ptr<BlockingPool::Shared> shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        if (shared->stopped) break;
        if (shared->jobs.empty()) {
            ++shared->idle;
            bool woke = shared->wake.wait_for(lock, shared->linger,
                                              [&] { return shared->stopped || !shared->jobs.empty(); });
            --shared->idle;
            if (!woke) break;  // idle too long
            continue;
        }
        auto job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        // The job runs unlocked, so other callers can queue work and shutdown() does not wait for
        // it.
        lock.unlock();
        job();
        lock.lock();
    }
    --shared->workers;
}

}  // namespace

Runtime::Runtime() : tasks_(2) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(std::function<void()> task) { asio::post(tasks_, std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> job) { blocking_.run(std::move(job)); }

void Runtime::shutdown() {
    if (down_) return;
    down_ = true;
    // Comes before the join, so a task still finishing there has its spawn_blocking jobs dropped.
    blocking_.shutdown();
    tasks_.stop();
    tasks_.join();
}

}  // namespace host
