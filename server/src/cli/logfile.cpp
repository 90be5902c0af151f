#include "logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace quorrin {
namespace {

// A log the service makes is its user's alone (mode 0600, whatever the
// umask); one made beforehand keeps the mode it was given.
int openForAppend(const std::string& path, std::string* error)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::fchmod(fd, 0600);
    else if (errno == EEXIST)
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && error)
        *error = path + ": " + std::strerror(errno);
    return fd;
}

}  // namespace

LogFile::LogFile(std::string path) : path_(std::move(path)) {}

LogFile::~LogFile()
{
    if (fd_ > 2)
        ::close(fd_);
}

bool LogFile::open(std::string* error)
{
    if (path_.empty())
        return true;
    const int fd = openForAppend(path_, error);
    if (fd < 0)
        return false;
    const std::lock_guard<std::shared_mutex> guard(lock_);
    if (fd_ > 2)
        ::close(fd_);
    fd_ = fd;
    return true;
}

bool LogFile::reopen(std::string* error)
{
    if (!open(error))
        return false;
    const std::uint64_t dropped = dropped_;
    if (dropped > droppedTold_) {
        write("log: " + std::to_string(dropped - droppedTold_) + " lines could not be written before");
        droppedTold_ = dropped;
    }
    return true;
}

void LogFile::write(const std::string& line)
{
    // UTC: the local time zone would cost a look at the zone file on every line.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    const size_t stampSize = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &utc);
    std::string text;
    text.reserve(stampSize + line.size() + 1);
    text.append(stamp, stampSize).append(line).push_back('\n');
    // One write() a line with O_APPEND: lines of several writers never mix,
    // so they write at once. A line too long for one write to a pipe is
    // written alone.
    std::shared_lock<std::shared_mutex> shared(lock_, std::defer_lock);
    std::unique_lock<std::shared_mutex> alone(lock_, std::defer_lock);
    if (text.size() <= PIPE_BUF)
        shared.lock();
    else
        alone.lock();
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::write(fd_, text.data() + sent, text.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ++dropped_;
            return;
        }
        sent += static_cast<size_t>(n);
    }
}

}  // namespace quorrin
