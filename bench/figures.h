/*
 * Turns lists of timings into medians and prints them as result lines with a verdict the caller
 * has already decided.
 */
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// One line per figure, "FIGURE | name | value | against | ratio | target | verdict",
// which scripts/bench collects into its table.
inline void printFigure(const std::string& name, const std::string& value, const std::string& against, double ratio,
                        const std::string& target, bool met)
{
    std::printf("FIGURE | %s | %s | %s | %.3f | %s | %s\n", name.c_str(), value.c_str(), against.c_str(), ratio,
                target.c_str(), met ? "met" : "MISSED");
    // Output to a pipe is buffered in blocks; flushing hands over each line at once.
    std::fflush(stdout);
}

inline std::string formatMs(double ms)
{
    char text[64];
    std::snprintf(text, sizeof text, ms < 10 ? "%.3f ms" : "%.1f ms", ms);
    return text;
}

// Takes a copy, so sorting leaves the caller's samples in order. 1, 2, 4, 10 gives 3; an empty
// list gives 0.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
