#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// One line per figure, "FIGURE | name | value | against | ratio | target | verdict",
// which scripts/bench collects into its table.
inline void printFigure(const std::string& name, const std::string& value, const std::string& against, double ratio,
                        const std::string& target, bool met)
{
    std::printf("FIGURE | %s | %s | %s | %.3f | %s | %s\n", name.c_str(), value.c_str(), against.c_str(), ratio,
                target.c_str(), met ? "met" : "MISSED");
    std::fflush(stdout);
}

inline std::string formatMs(double ms)
{
    char text[64];
    std::snprintf(text, sizeof text, ms < 10 ? "%.3f ms" : "%.1f ms", ms);
    return text;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Takes a flag such as "--smoke" (a few iterations, for the test run) out of
// the arguments, leaving the rest for Google Benchmark; true when it was there.
inline bool takeFlag(int& argc, char** argv, const char* flag)
{
    bool found = false;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], flag) == 0)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return found;
}
