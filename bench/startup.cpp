// Start-up and idle memory of the client against a minimal Qt Widgets
// program: each is started as a new process, in turns, and reports its first
// frame and its peak resident size (see firstframe.h).
#include "bench/figures.h"

#include <QTemporaryDir>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. Passing it to posix_spawn hands the variables set
// in main to each child.
extern char** environ;

namespace {

// One child's report: the time from just before its spawn to its first frame, its peak memory and
// its window's size.
struct Run {
    double frameMs = 0;
    long long peakKiB = 0;
    int width = 0;
    int height = 0;
};

// The monotonic clock is shared by all processes of the system, so a child's reading can be set
// against one taken here.
long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Starts the program, reads its report (bounded by 30 s) and waits for it.
std::optional<Run> runOnce(const std::vector<std::string>& command)
{
    int out[2];
    if (pipe(out) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, which is where its report is read
    // from.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    // posix_spawn needs the closing null. The other pointers borrow the strings in command, which
    // outlives the call.
    argv.push_back(nullptr);

    // Taken before the spawn, so process creation and library loading count as start-up.
    const long long start = monotonicNs();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or read would never see end of file after the child
    // exits.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return std::nullopt;
    }

    std::string text;
    const long long deadline = start + 30'000'000'000LL;
    char buffer[512];
    for (;;) {
        // Worked out anew each round, so the 30 s bound the whole report and not each wait: 12 s
        // in, poll gets 18000 ms.
        const long long left = (deadline - monotonicNs()) / 1'000'000;
        pollfd p{out[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed at the deadline ends by signal, not by exit, so it is turned away here after
    // waitpid has reaped it.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_startup: %s ended abnormally (status %d)\n", argv[0], status);
        return std::nullopt;
    }

    Run run;
    bool framed = false;
    bool measured = false;
    std::istringstream lines(text);
    std::string word;
    // Reads word by word and skips what it does not know. With start at 5000000000, "frame
    // 5120000000 800 600" gives 120 ms and an 800 x 600 window.
    while (lines >> word) {
        if (word == "frame") {
            long long at = 0;
            lines >> at >> run.width >> run.height;
            run.frameMs = static_cast<double>(at - start) / 1e6;
            framed = true;
        } else if (word == "memory") {
            // A missing or unreadable number leaves 0 here, so the run counts as not measured.
            lines >> run.peakKiB;
            measured = run.peakKiB > 0;
        }
    }
    if (!framed || !measured) {
        std::fprintf(stderr, "bench_startup: %s reported no first frame or no peak size\n", argv[0]);
        return std::nullopt;
    }
    return run;
}

}  // namespace

int main(int argc, char* argv[])
{
    int runs = 20;
    int idleMs = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--idle-ms") == 0)
            idleMs = std::atoi(argv[i + 1]);
    }
    // The client keeps its settings in a folder of this run, never the user's.
    QTemporaryDir config;
    if (!config.isValid())
        return 1;
    // Set before the first spawn, since a child gets its environment when it starts.
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    // The last argument 0 keeps a value the caller has already set.
    setenv("QUORRIN_SERVICE_ROOT", "http://127.0.0.1:1", 0);

    const std::string idle = std::to_string(idleMs);
    const std::vector<std::string> client = {QUORRIN_BENCH_CLIENT, idle};
    // The first run makes the settings file and learns the window's size.
    const std::optional<Run> first = runOnce(client);
    if (!first)
        return 1;
    // The minimal program is given the client's window size, so both draw the same area.
    const std::vector<std::string> floor = {QUORRIN_BENCH_FLOOR, std::to_string(first->width),
                                            std::to_string(first->height), idle};
    std::vector<std::string> textFloor = floor;
    textFloor[0] = QUORRIN_BENCH_TEXT_FLOOR;
    // These runs are not recorded; they let both minimal programs, like the client, run once
    // before the measured turns.
    if (!runOnce(floor) || !runOnce(textFloor))
        return 1;

    std::vector<double> clientMs, floorMs, clientKiB, floorKiB, textMs, textKiB;
    // Taking turns spreads any drift in the machine's speed over all three programs, where
    // separate blocks would load it onto one.
    for (int i = 0; i < runs; ++i) {
        const std::optional<Run> c = runOnce(client);
        const std::optional<Run> f = runOnce(floor);
        const std::optional<Run> t = runOnce(textFloor);
        if (!c || !f || !t)
            return 1;
        textMs.push_back(t->frameMs);
        textKiB.push_back(static_cast<double>(t->peakKiB));
        // Memory and frame time depend on the window's area, so a differing size ends the
        // benchmark without figures.
        if (f->width != c->width || f->height != c->height) {
            std::fprintf(stderr, "bench_startup: the floor's window is %dx%d, the client's %dx%d\n", f->width,
                         f->height, c->width, c->height);
            return 1;
        }
        clientMs.push_back(c->frameMs);
        floorMs.push_back(f->frameMs);
        clientKiB.push_back(static_cast<double>(c->peakKiB));
        floorKiB.push_back(static_cast<double>(f->peakKiB));
    }
    const double cMs = median(clientMs), fMs = median(floorMs);
    const double cKiB = median(clientKiB), fKiB = median(floorKiB);
    std::printf("start-up over %d runs each, window %dx%d, idle %d ms before the memory reading\n", runs, first->width,
                first->height, idleMs);
    // A client at 110 ms against 100 ms gives a ratio of 1.1 and meets the limit; 130 ms gives 1.3
    // and misses it.
    printFigure("start-up to first frame (median)", formatMs(cMs), "minimal program " + formatMs(fMs), cMs / fMs,
                "<= 1.2", cMs <= 1.2 * fMs);
    printFigure("peak resident size, idle (median)", std::to_string(static_cast<long long>(cKiB)) + " KiB",
                "minimal program " + std::to_string(static_cast<long long>(fKiB)) + " KiB", cKiB / fKiB, "<= 1.25",
                cKiB <= 1.25 * fKiB);
    // The same figures against the window that shows text in the same two
    // faces: what the client itself adds to any window with this text.
    const double tMs = median(textMs), tKiB = median(textKiB);
    printFigure("start-up to first frame, against text in the same faces (median)", formatMs(cMs),
                "minimal program with text " + formatMs(tMs), cMs / tMs, "<= 1.2", cMs <= 1.2 * tMs);
    printFigure("peak resident size, idle, against text in the same faces (median)",
                std::to_string(static_cast<long long>(cKiB)) + " KiB",
                "minimal program with text " + std::to_string(static_cast<long long>(tKiB)) + " KiB", cKiB / tKiB,
                "<= 1.25", cKiB <= 1.25 * tKiB);
    return 0;
}
