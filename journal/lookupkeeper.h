#pragma once

#include "journal/pricehistory.h"

#include <QList>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quorrin {

// Keeps the lookups' readings in the journal's price history off the
// window's thread: each reading is written, synced as an entry is, on a
// thread of its own with a connection of its own to the journal's file,
// which a JournalStore has opened (made or upgraded) before. The window's
// thread only hands the reading over.
class LookupKeeper final : public QObject {
    Q_OBJECT

public:
    explicit LookupKeeper(QString journalPath, QObject* parent = nullptr);
    // Writes what is still handed over, then ends its thread.
    ~LookupKeeper() override;
    LookupKeeper(const LookupKeeper&) = delete;
    LookupKeeper& operator=(const LookupKeeper&) = delete;

    void keep(const PriceReading& reading);
    // Waits until every reading handed over is written (or failed), e.g.
    // before the price history is cleared.
    void flush();

signals:
    // Readings written, their ids set; told on the thread the keeper was made on.
    void kept(const QList<PriceReading>& readings);
    // Readings that could not be written; `text` says so, for the user.
    void keepFailed(const QString& text);

private:
    void run();

    QString path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<PriceReading> waiting_;
    bool writing_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace quorrin
