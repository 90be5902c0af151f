#pragma once

#include <string>
#include <vector>

namespace quorrin {

// Runs the command line (without the program name); gives the exit status.
// Output goes to stdout, errors to stderr.
int runCommand(const std::vector<std::string>& args);

}  // namespace quorrin
