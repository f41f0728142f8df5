#pragma once

// The HTTP server's workers. Every open connection holds a worker while it is idle between
// requests or sends its request slowly, so a fixed pool lets a few idle or slow clients stall
// every other request. This pool starts with `least` workers and adds one whenever a
// connection arrives and none is free, up to `most`.

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace devserver {

class GrowingPool : public httplib::TaskQueue {
public:
    GrowingPool(size_t least, size_t most);
    ~GrowingPool() override;
    GrowingPool(const GrowingPool&) = delete;
    GrowingPool& operator=(const GrowingPool&) = delete;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

    size_t workers();  // started so far

private:
    void work();
    void start_worker();  // with the lock held

    const size_t most_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace devserver
