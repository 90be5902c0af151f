#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace quorrin {

class JournalStore;
class ServiceChannel;

// The regular check of the journal ("定期核对并提醒"), for a user who turned it
// on: when the last check is a period old (a day), it reads every page of
// the purchased-items list and the withdrawal history, writes the entries'
// statuses as the window's check does, and tells what changed since the last
// check. It has a channel of its own, so a request the user makes meanwhile
// never meets a busy channel. A check that fails says nothing and is tried
// again a period later. Nothing runs until start(), nothing after stop().
class JournalNotifier final : public QObject {
    Q_OBJECT

public:
    // Names in the journal's options.
    static const QString kLastCheckOption;  // the last check that got through, UTC, ISO 8601
    static const QString kProcessedOption;  // the processed withdrawals it saw, one a line
    static const QString kCashOption;       // the withdrawable cash it read

    // What the check needs of the program above it, handed in.
    struct Hooks {
        // The client code the lists are asked for, read at each check.
        std::function<QString()> clientCode;
        // Runs the action once no handler of the window runs: at once when
        // none does, else when the outermost one has returned to the event
        // loop (widgets' whenNoHandlerRuns()). A check never starts inside a
        // handler's wait, which would then go on only after the whole check.
        std::function<void(std::function<void()>)> whenNoHandlerRuns;
    };

    // The clock and the period, so that tests make a day pass at once.
    struct Timing {
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        qint64 periodMs = qint64(24) * 3600 * 1000;
    };

    JournalNotifier(JournalStore& store, Hooks hooks, Timing timing, QObject* parent = nullptr);
    ~JournalNotifier() override;

    // A check at once when the last is a period old or there is none, else
    // when it will be.
    void start();
    // No further check; one under way ends after the request it waits for,
    // and tells nothing.
    void stop();

    // How long until the next check; -1 when none is due (stopped, or a
    // check under way).
    int nextCheckInMs() const { return timer_.isActive() ? timer_.remainingTime() : -1; }
    ServiceChannel& channel() { return *channel_; }
    // As of the last check that got through: its time (invalid for none)
    // and the withdrawable cash it read.
    QDateTime lastCheck() const;
    QString cash() const;

signals:
    // A check got through; `news` tells what changed (empty: nothing).
    void checked(const QString& news);
    // A check has ended, through or not; the next is scheduled.
    void checkEnded(bool through);

private:
    void scheduleNext(qint64 inMs);
    void check();
    void checkNow();
    // The check itself; false when it did not get through.
    bool runCheck();

    JournalStore& store_;
    Hooks hooks_;
    Timing timing_;
    ServiceChannel* channel_ = nullptr;
    QTimer timer_;
    bool running_ = false;
    bool checking_ = false;
};

}  // namespace quorrin
