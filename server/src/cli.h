#pragma once

#include <QStringList>

namespace quorrin {

// Runs the command line (without the program name); gives the exit status.
// Output goes to stdout, errors to stderr.
int runCommand(const QStringList& args);

}  // namespace quorrin
