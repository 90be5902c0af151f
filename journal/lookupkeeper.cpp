/*
 * Hands price readings from the calling thread to a worker that writes them to SQLite. keep()
 * queues a reading; run() takes the whole queue as one batch, writes it in one transaction and
 * posts the outcome back as a signal. mutex_ guards the queue and both flags, while changed_
 * serves both directions: it wakes the worker for new work and flush() when work is done.
 */
#include "journal/lookupkeeper.h"

#include "journal/pricetable.h"
#include "platform/filefailure.h"

#include <QDir>
#include <QMetaObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>

namespace quorrin {

LookupKeeper::LookupKeeper(QString journalPath, QObject* parent) : QObject(parent), path_(std::move(journalPath))
{
    thread_ = std::thread([this] { run(); });
}

// Setting ending_ does not cut work short: run() leaves its loop only once the queue is empty, so
// join() can last as long as the remaining writes.
LookupKeeper::~LookupKeeper()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void LookupKeeper::keep(const PriceReading& reading)
{
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(reading);
    }
    changed_.notify_all();
}

void LookupKeeper::flush()
{
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, since run() empties it before writing; writing_ covers that
    // gap. The signal with the outcome may still be waiting in the event loop when this returns.
    changed_.wait(lock, [this] { return waiting_.empty() && !writing_; });
}

void LookupKeeper::run()
{
    static std::atomic<int> count = 0;
    const QString connection = QStringLiteral("quorrin-lookup-keeper-%1").arg(++count);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path_);
        // Opened at the first reading: a keeper made for a window that never
        // looks anything up touches nothing.
        bool opened = false;
        const auto open = [&] {
            // After a failure opened stays false, so the next batch tries again.
            if (!opened && db.open()) {
                QSqlQuery query(db);
                // As the store's own connection: each commit durable, deleted
                // rows overwritten.
                opened = query.exec(QStringLiteral("PRAGMA synchronous = FULL")) &&
                         query.exec(QStringLiteral("PRAGMA secure_delete = ON"));
                if (!opened)
                    db.close();
            }
            return opened;
        };
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
            if (waiting_.empty())
                break;  // ending, and everything written
            QList<PriceReading> batch(waiting_.begin(), waiting_.end());
            waiting_.clear();
            writing_ = true;
            lock.unlock();
            bool written = open() && db.transaction();
            if (written) {
                QSqlQuery query(db);
                // insertReadings() sets the ids in batch itself, so the copy sent with kept
                // carries them. One failed row or commit undoes the whole batch, which is not
                // queued again.
                written = insertReadings(query, batch) && db.commit();
                if (!written)
                    db.rollback();
            }
            if (written) {
                QMetaObject::invokeMethod(
                    this, [this, batch] { emit kept(batch); }, Qt::QueuedConnection);
            } else {
                const QString text = withFailureReason(QStringLiteral("无法写入购买记录文件 %1，查询的价格没有保存。")
                                                           .arg(QDir::toNativeSeparators(path_)),
                                                       probeWriteFailure(path_));
                QMetaObject::invokeMethod(
                    this, [this, text] { emit keepFailed(text); }, Qt::QueuedConnection);
            }
            lock.lock();
            writing_ = false;
            changed_.notify_all();
        }
        lock.unlock();
        db.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery left on a connection being removed, hence the inner
    // block that ends db first.
    QSqlDatabase::removeDatabase(connection);
}

}  // namespace quorrin
