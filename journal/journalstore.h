#pragma once

#include "journal/journalentry.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorrin {

// The purchase journal: a SQLite database (Qt SQL's QSQLITE driver) on the
// user's machine, never sent anywhere.
//
// Every write is one transaction in WAL mode with full syncing, so a kill or
// a crash at any moment loses at most the write in progress. A file that is
// damaged, or that a newer version of the program wrote, is renamed aside
// (journal.sqlite.damaged-<time>, journal.sqlite.newer-<time>, with its -wal
// and -shm files) and a new journal is started; open() says so in a message
// for the user. Nothing is ever emptied silently.
//
// Use from one thread. Texts for the user are Simplified Chinese.
class JournalStore final {
public:
    // The schema this program writes, kept in PRAGMA user_version.
    static constexpr int kSchemaVersion = 1;

    explicit JournalStore(QString path);
    ~JournalStore();
    JournalStore(const JournalStore&) = delete;
    JournalStore& operator=(const JournalStore&) = delete;

    // The journal in the user's data folder: $XDG_DATA_HOME/quorrin (else
    // ~/.local/share/quorrin) on Linux, the local application data folder's
    // quorrin on Windows; the file journal.sqlite.
    static QString defaultPath();

    struct Opened {
        bool usable = false;  // false: the journal cannot be used now; `message` says why
        QString message;      // for the user; empty when the journal opened as it was
    };
    // Opens the journal, making the file and its folder when missing. A
    // damaged or newer file is moved aside first (usable, with a message).
    Opened open();
    bool isOpen() const { return open_; }
    const QString& path() const { return path_; }

    // Adds the entry and sets its id; false on a failure (see errorText()).
    bool add(JournalEntry& entry);
    // Every entry, newest first; nothing on a failure.
    std::optional<QList<JournalEntry>> entries() const;
    // Writes what a check found, all updates or none; entries not named keep
    // their statuses.
    bool setStatuses(const QList<JournalStatusUpdate>& updates);
    // Removes every entry, and the deleted texts with them from the file and
    // its write-ahead log.
    bool clear();

    // The user's options for the journal's features, by name (kept with the
    // journal, never sent). Nothing when the option was never set, or on a
    // failure.
    std::optional<QString> option(const QString& name) const;
    bool setOption(const QString& name, const QString& value);

    // The last failure of add, entries, setStatuses, clear or setOption, for
    // the user.
    const QString& errorText() const { return errorText_; }

private:
    enum class Outcome { Ready, Damaged, Newer, Failed };
    Outcome inspect();
    Outcome tryOpen();
    void closeConnection();
    std::optional<QString> moveAside(const QString& kind);
    bool failed(const QString& text) const;

    QString path_;
    QString connection_;
    bool open_ = false;
    mutable QString errorText_;
};

}  // namespace quorrin
