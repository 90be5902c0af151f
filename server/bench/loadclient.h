#pragma once

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

// What the service's load programs (bench_service_flood, bench_service_hold)
// share: their options, their descriptor limit, reading a reply and the
// service's memory.

// Reads "--name N" pairs from argv[first] on into the named integers.
inline void readIntOptions(int argc, char** argv, int first,
                           std::initializer_list<std::pair<const char*, int*>> options)
{
    for (int i = first; i + 1 < argc; i += 2)
        for (const auto& [name, value] : options)
            if (argv[i] == std::string(name))
                *value = std::atoi(argv[i + 1]);
}

// A load program needs a descriptor per connection: as many as it may have.
inline void raiseFileLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

// True when `r` holds a whole reply by its Content-Length.
inline bool replyWhole(const std::string& r)
{
    const size_t head = r.find("\r\n\r\n");
    if (head == std::string::npos)
        return false;
    const size_t at = r.find("Content-Length: ");
    return at != std::string::npos && at < head && r.size() >= head + 4 + std::stoul(r.substr(at + 16));
}

// A field of /proc/PID/status in KiB (VmRSS, VmHWM); -1 when unreadable.
inline long statusKiB(long pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
    return -1;
}
