#include "cli.h"

#include "text.h"

int main(int argc, char** argv)
{
    // Arguments are read as UTF-8; a byte that is not becomes U+FFFD.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(quorrin::text::validUtf8(argv[i]));
    return quorrin::runCommand(args);
}
