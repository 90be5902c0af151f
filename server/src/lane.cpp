/*
 * Runs posted jobs in the order they came on a fixed set of threads, with one mutex guarding both
 * the queue and the stop flag.
 */
#include "lane.h"

namespace quorrin {

Lane::Lane(int threads, std::size_t queueLimit) : queueLimit_(queueLimit)
{
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

Lane::~Lane()
{
    stop();
}

bool Lane::post(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (stopping_ || queue_.size() >= queueLimit_)
            return false;
        queue_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
}

void Lane::stop()
{
    // The waiting jobs are destroyed when this function returns, after the lock is released and
    // the threads are joined, so nothing their destructors do runs under lock_.
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    ready_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
}

void Lane::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> guard(lock_);
            ready_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            // Tested before the queue is touched, so a stop wins over jobs still waiting.
            if (stopping_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();
    }
}

}  // namespace quorrin
