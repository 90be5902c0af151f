#include "filemodes.h"

#include "database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace quorrin {
namespace fs = std::filesystem;
namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

std::string systemReason()
{
    return std::strerror(errno);
}

// Takes group and other users' permissions off an existing file; false only
// when the file is there and its mode cannot be changed.
bool keepToOwner(const fs::path& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || (status.st_mode & kOthers) == 0)
        return true;
    if (::chmod(file.c_str(), status.st_mode & ~kOthers & 07777) != 0)
        return false;
    const std::string notice =
        "notice: " + file.string() + " could be read by other users; it is now its owner's alone (chmod go-rwx)\n";
    std::fwrite(notice.data(), 1, notice.size(), stderr);
    return true;
}

}  // namespace

void makePrivateFolder(const fs::path& folder)
{
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty() && !fs::exists(at); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) == 0) {
            // mkdir's mode passes through the umask; the folder's must not.
            ::chmod(it->c_str(), 0700);
        } else if (errno != EEXIST) {
            throw StoreError("cannot create the folder " + it->string() + ": " + systemReason());
        }
    }
    if (!fs::is_directory(folder))
        throw StoreError("cannot create the folder " + folder.string());
}

void makePrivateDatabaseFile(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Empty, it is a new database to SQLite; its mode is 0600 whatever the umask.
        ::fchmod(fd, 0600);
        ::close(fd);
        return;
    }
    // An existing file (or one another process made a moment ago). A file
    // that cannot be made here at all is for SQLite to report.
    for (const char* companion : {"", "-wal", "-shm", "-journal"}) {
        const fs::path path = file.string() + companion;
        if (!keepToOwner(path))
            throw StoreError("other users can read " + path.string() + ", and its mode cannot be changed (" +
                             systemReason() + "): make it readable by the service's user alone, e.g. chmod 600 " +
                             path.string());
    }
}

}  // namespace quorrin
