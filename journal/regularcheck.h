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
class RegularCheck final : public QObject {
    Q_OBJECT

public:
    // A name in the journal's options, and the name an earlier version kept
    // it under ("remind…"), read while the journal has no value under the
    // new one, so that a user's choice and what the check remembered are
    // kept. Values are written under the new name only.
    struct OptionName {
        QString name;
        QString formerName;
    };
    static const OptionName kOnOption;         // "1": the user has the check on
    static const OptionName kLastCheckOption;  // the last check that got through, UTC, ISO 8601
    static const OptionName kProcessedOption;  // the processed withdrawals it saw, one a line
    static const OptionName kCashOption;       // the withdrawable cash it read

    // The option as `store` keeps it: under its name, else its former name.
    static std::optional<QString> option(const JournalStore& store, const OptionName& option);
    // The same of the journal at `path`, read without opening it for use
    // (JournalStore::peekOption).
    static std::optional<QString> peekOption(const QString& path, const OptionName& option);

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

    RegularCheck(JournalStore& store, Hooks hooks, Timing timing, QObject* parent = nullptr);
    ~RegularCheck() override;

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
