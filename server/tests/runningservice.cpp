#include "runningservice.h"

#include <utility>

namespace quorrin {

RunningService::RunningService(Store& store, ServiceOptions options, const char* host)
    : service_(std::make_unique<HttpService>(
          store,
          [this](const std::string& line) {
              const std::lock_guard<std::mutex> guard(logLock_);
              logged_.append(QString::fromStdString(line));
          },
          std::move(options)))
{
    const int port = service_->bind(host, 0);
    if (port <= 0)
        return;
    port_ = static_cast<quint16>(port);
    thread_ = std::thread([this] { service_->run(); });
}

RunningService::~RunningService()
{
    service_->stop();
    if (thread_.joinable())
        thread_.join();
}

QStringList RunningService::logged() const
{
    const std::lock_guard<std::mutex> guard(logLock_);
    return logged_;
}

}  // namespace quorrin
