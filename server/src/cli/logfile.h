#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace quorrin {

// The service's log: one line per write, each with a UTC time stamp, to a
// file or to standard error. A write that fails (a full disk, a reader of
// the pipe gone) is counted and dropped, never fatal. reopen() opens the
// file again by its name, after a rotation moved it away.
class LogFile final {
public:
    // path empty: standard error.
    explicit LogFile(std::string path = {});
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Whether the file could be opened; why not in *error.
    bool open(std::string* error);
    void write(const std::string& line);
    // Takes the file by its name again; the old descriptor is closed once
    // the new one is in place, so no line goes nowhere.
    bool reopen(std::string* error);
    // Lines that could not be written.
    std::uint64_t dropped() const { return dropped_; }

private:
    std::string path_;
    // Shared by the writers, whose lines never wait for each other; taken
    // alone to change the descriptor.
    std::shared_mutex lock_;
    int fd_ = 2;
    std::atomic<std::uint64_t> dropped_{0};
    std::uint64_t droppedTold_ = 0;  // what the log was last told of
};

}  // namespace quorrin
