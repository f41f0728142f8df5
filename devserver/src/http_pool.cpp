/*
 * Runs queued jobs on threads that are added as demand grows and stay until shutdown. The mutex
 * guards the queue, the thread list, the idle count and the stop flag. On shutdown the workers
 * first empty the queue, then leave and are joined.
 */
#include "http_pool.h"

#include <algorithm>

namespace devserver {

GrowingPool::GrowingPool(size_t least, size_t most) : most_(std::max(least, most)) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < least; ++i) start_worker();
}

GrowingPool::~GrowingPool() { shutdown(); }

void GrowingPool::start_worker() {
    // Counted as free before the thread runs, so an enqueue right after does not start a worker
    // too many.
    ++idle_;
    threads_.emplace_back([this] { work(); });
}

void GrowingPool::enqueue(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(fn));
        // Every job waiting beyond the free workers gets a worker of its own while room is left.
        if (jobs_.size() > idle_ && threads_.size() < most_) start_worker();
    }
    wake_.notify_one();
}

void GrowingPool::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
        // Taken out under the lock but joined without it, since the workers need the lock to
        // finish.
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& t : threads) t.join();
}

size_t GrowingPool::workers() {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void GrowingPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, nothing left
            job = std::move(jobs_.front());
            jobs_.pop_front();
            --idle_;
        }
        job();
        std::lock_guard lock(mutex_);
        ++idle_;
    }
}

}  // namespace devserver
