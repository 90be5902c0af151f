// Stands for the browser in tst_windows: registered as the handler of http
// links, it appends the address the shell hands it to the file named by
// QUORRIN_LINK_RECORD, one line each.
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    const char* record = std::getenv("QUORRIN_LINK_RECORD");
    if (!record || argc < 2)
        return 2;
    std::FILE* file = std::fopen(record, "ab");
    if (!file)
        return 1;
    std::fprintf(file, "%s\n", argv[1]);
    return std::fclose(file) == 0 ? 0 : 1;
}
