#pragma once

#include <filesystem>

namespace quorrin {

// The service's data is its user's alone (user names, password hashes,
// client codes, Alipay accounts), whatever the umask it was started with.

// Creates the folder and any missing parents, each it creates mode 0700.
// Throws StoreError when it cannot.
void makePrivateFolder(const std::filesystem::path& folder);

// Makes a new SQLite database file mode 0600 before SQLite opens it, so that
// its write-ahead log and shared memory, which SQLite makes with the file's
// mode, are 0600 too. An existing file, log or shared memory that other users
// can read or write is made the owner's alone, and standard error says so;
// one whose mode cannot be changed (another user's) is refused with a
// StoreError that says how to mend it.
void makePrivateDatabaseFile(const std::filesystem::path& file);

}  // namespace quorrin
