#pragma once

#include "httpservice.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <thread>

namespace quorrin {

class Store;

// The service running inside the test's process on `store`, listening on
// `host` at a port the system picks, its event loops on a thread of their
// own, its log lines kept for the test to read. The destructor stops it and
// waits for the thread.
class RunningService final {
public:
    explicit RunningService(Store& store, ServiceOptions options = {}, const char* host = "127.0.0.1");
    ~RunningService();
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;

    // 0 when the service could not listen; nothing runs then.
    quint16 port() const { return port_; }
    // The log lines written so far, oldest first.
    QStringList logged() const;

private:
    mutable std::mutex logLock_;
    QStringList logged_;
    std::unique_ptr<HttpService> service_;
    std::thread thread_;
    quint16 port_ = 0;
};

}  // namespace quorrin
