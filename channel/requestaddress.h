#pragma once

#include <QString>

#include <functional>

namespace quorrin {

// A request's address as the channel is given it when what it carries must
// be read late: the root to connect to (scheme, host and port), and the whole
// address, built only once the connection to the root is open, so that what
// it carries is read at that moment (a handler's edit may change during the
// connect wait).
struct RequestAddress {
    QString root;
    std::function<QString()> build;
};

}  // namespace quorrin
