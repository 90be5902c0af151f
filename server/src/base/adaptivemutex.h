#pragma once

#include <pthread.h>

namespace quorrin {

// A mutex for a few instructions' work that several I/O threads take for
// every request: one that finds it taken spins for a moment before it
// sleeps, since the holder is about to let go. A plain mutex would put the
// thread to sleep at once and need a system call to wake it. Use it with
// std::lock_guard, std::unique_lock and std::condition_variable_any.
class AdaptiveMutex final {
public:
    AdaptiveMutex()
    {
        pthread_mutexattr_t kind;
        pthread_mutexattr_init(&kind);
        pthread_mutexattr_settype(&kind, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&mutex_, &kind);
        pthread_mutexattr_destroy(&kind);
    }
    ~AdaptiveMutex() { pthread_mutex_destroy(&mutex_); }
    AdaptiveMutex(const AdaptiveMutex&) = delete;
    AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

}  // namespace quorrin
