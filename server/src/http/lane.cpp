#include "lane.h"

namespace quorrin {

Lane::Lane(int threads, std::size_t queueLimit) : queueLimit_(queueLimit)
{
    for (int i = 0; i < threads; ++i)
        workers_.push_back(std::make_unique<Worker>());
    for (const auto& worker : workers_)
        threads_.emplace_back([this, w = worker.get()] { work(*w); });
}

Lane::~Lane()
{
    stop();
}

bool Lane::post(std::function<void()> job)
{
    Worker* waking = nullptr;
    {
        const std::lock_guard<AdaptiveMutex> guard(lock_);
        if (stopping_ || queue_.size() >= queueLimit_)
            return false;
        queue_.push_back(std::move(job));
        if (!idle_.empty()) {
            waking = idle_.back();
            idle_.pop_back();
            waking->called = true;
        }
    }
    // With no worker idle, a busy one takes the job when it finishes its own.
    if (waking)
        waking->wake.notify_one();
    return true;
}

bool Lane::runHere(const std::function<void()>& job)
{
    Worker* standIn = nullptr;
    {
        const std::lock_guard<AdaptiveMutex> guard(lock_);
        if (stopping_ || !queue_.empty() || idle_.empty())
            return false;
        // The one idle longest: those that went idle last are the ones a
        // posted job wakes.
        standIn = idle_.front();
        idle_.erase(idle_.begin());
    }
    struct GiveBack {
        Lane& lane;
        Worker* worker;
        ~GiveBack()
        {
            const std::lock_guard<AdaptiveMutex> guard(lane.lock_);
            if (lane.stopping_)
                return;  // stop() wakes every worker
            // A job queued meanwhile found no idle worker: this one takes it.
            if (!lane.queue_.empty()) {
                worker->called = true;
                worker->wake.notify_one();
            } else {
                lane.idle_.insert(lane.idle_.begin(), worker);
            }
        }
    } giveBack{*this, standIn};
    job();
    return true;
}

void Lane::stop()
{
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard<AdaptiveMutex> guard(lock_);
        stopping_ = true;
        dropped.swap(queue_);
        idle_.clear();
    }
    for (const auto& worker : workers_)
        worker->wake.notify_one();
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
}

void Lane::work(Worker& me)
{
    std::unique_lock<AdaptiveMutex> guard(lock_);
    for (;;) {
        if (stopping_)
            return;
        if (queue_.empty()) {
            idle_.push_back(&me);
            me.wake.wait(guard, [this, &me] { return stopping_ || me.called; });
            me.called = false;
            continue;
        }
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        job();
        job = nullptr;  // its captures go before the lock is taken again
        guard.lock();
    }
}

}  // namespace quorrin
