#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorrin {

// A fixed number of worker threads taking jobs from a bounded queue: work of
// one kind (database requests, password hashing) runs here, so a flood of it
// waits in its own short queue and is refused beyond it, while other lanes
// go on.
class Lane final {
public:
    Lane(int threads, std::size_t queueLimit);
    ~Lane();
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Queues a job; false, and the job is not run, when the queue is full
    // or the lane has stopped.
    bool post(std::function<void()> job);
    // Finishes the jobs running now, drops those waiting, and joins the threads.
    void stop();

private:
    void work();

    std::size_t queueLimit_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace quorrin
