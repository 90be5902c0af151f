#pragma once

#include "adaptivemutex.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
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
    // Runs a job on the calling thread, at once, when a worker is idle and
    // no job waits: it stands in for that worker, so the lane still runs no
    // more jobs at once than it has threads, and a queued job still finds
    // its place. False, and the job is not run, otherwise. A thread that
    // serves many clients saves the hand-off to a worker and back.
    bool runHere(const std::function<void()>& job);
    // Finishes the jobs running now, drops those waiting, and joins the threads.
    void stop();

private:
    struct Worker {
        std::condition_variable_any wake;
        bool called = false;  // taken off the idle list for a job
    };
    void work(Worker& me);

    std::size_t queueLimit_;
    AdaptiveMutex lock_;
    std::deque<std::function<void()>> queue_;
    // A job wakes the worker that went idle last: under a light load the
    // same few threads take every job, instead of each job waking a thread
    // that has slept longest, which costs more on a loaded machine.
    std::vector<Worker*> idle_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<std::thread> threads_;
};

}  // namespace quorrin
