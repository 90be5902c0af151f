#pragma once

#include "journal/journalentry.h"
#include "journal/pricealerts.h"
#include "journal/pricehistory.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorrin {

// The option that turns the clipboard offer on ("1") or off (anything else,
// and unset: off).
inline const QString kClipboardOfferOption = QStringLiteral("clipboard_offer");
// The option that keeps the lookups' prices: on unless it is "0".
inline const QString kPriceHistoryOption = QStringLiteral("price_history");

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
// Use from one thread (entriesOnOwnConnection excepted). Texts for the user are Simplified Chinese.
class JournalStore final {
public:
    // The schema this program writes, kept in PRAGMA user_version.
    // A journal of an older version is upgraded when it is opened, in one
    // transaction: an upgrade that fails leaves the file as it was.
    static constexpr int kSchemaVersion = 4;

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
    // Every entry, newest first; nothing on a failure. ForCheck reads only
    // what a check matches and tells (id, time, name, ratio, saving, client
    // code, statuses, order date), leaving the item address, price, link and
    // order number empty.
    enum class Fields { All, ForCheck };
    std::optional<QList<JournalEntry>> entries(Fields fields = Fields::All) const;
    // The same read of the journal at `path` (open in a store) on a
    // read-only connection of its own, made and closed by the call: for
    // another thread, which may not use the store's connection.
    static std::optional<QList<JournalEntry>> entriesOnOwnConnection(const QString& path, Fields fields);
    // Writes what a check found, all updates or none; entries not named keep
    // their statuses.
    // With them, in the same transaction, the options given: a regular
    // check's statuses and what it remembers are written together or not at
    // all (and one sync instead of one each).
    struct OptionValue {
        QString name;
        QString value;
    };
    bool setStatuses(const QList<JournalStatusUpdate>& updates, const QList<OptionValue>& options = {});
    // All a regular check writes, in one transaction: the statuses (an entry
    // newly credited was first found so `at`, now when not given), the
    // options, the readings of the watched items (their ids set) and what
    // their alerts remember (a watch stepped through a reading not yet kept,
    // lastSteppedId 0, takes the id its item's reading here is written with).
    struct CheckWrite {
        QList<JournalStatusUpdate> statuses;
        QList<OptionValue> options;
        QList<PriceReading> readings;
        QList<WatchedItem> watches;
        QDateTime at;
    };
    bool writeCheck(CheckWrite& write);
    // Sets the marketplace order of an entry: its number (empty for none) and
    // its day (invalid for none).
    bool setOrder(qint64 entryId, const QString& number, const QDate& date);

    // Changes when another connection (another running client) has written
    // to the journal since the last call; nothing on a failure.
    std::optional<qint64> dataVersion() const;

    // Removes every entry, and the deleted texts with them from the file and
    // its write-ahead log.
    bool clear();

    // The price history: readings of the user's lookups, in one
    // transaction (their ids set); the readings of the items named (of every
    // item when none is), oldest first.
    bool addReadings(QList<PriceReading>& readings);
    std::optional<QList<PriceReading>> readings(const QStringList& itemIds = {}) const;
    // The items watched for a lower price, in the order first watched;
    // watching one more than kMaxWatchedItems fails, and says so.
    std::optional<QList<WatchedItem>> watchedItems() const;
    bool watch(const WatchedItem& item);
    bool unwatch(const QString& itemId);
    // Removes every reading and every watch, and their texts from the file.
    bool clearPriceHistory();

    // What logins and registrations did to this machine's client code
    // (holdingCode in journalmatch.h reads them): kept as they come, read
    // oldest first. Clearing the entries leaves them: they tell of the
    // codes, which later entries have too.
    bool addCodeChange(const CodeChange& change);
    std::optional<QList<CodeChange>> codeChanges() const;

    // The user's options for the journal's features, by name (kept with the
    // journal, never sent). Nothing when the option was never set, or on a
    // failure.
    std::optional<QString> option(const QString& name) const;
    bool setOption(const QString& name, const QString& value);
    // An option of the journal at `path` read without opening it for use:
    // read-only, nothing made, moved or upgraded, no message. Nothing when
    // the file is missing or cannot be read so.
    static std::optional<QString> peekOption(const QString& path, const QString& name);

    // The last failure of a read or a write, for the user.
    const QString& errorText() const { return errorText_; }

private:
    enum class Outcome { Ready, Damaged, Newer, Failed, UpgradeFailed };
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
