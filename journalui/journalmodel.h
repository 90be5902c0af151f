#pragma once

#include "journal/creditdays.h"
#include "journal/journalentry.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorrin {

// How the journal shows a time: an entry keeps UTC and shows in the user's
// zone, "yyyy-MM-dd HH:mm:ss". localClock() gives the local wall-clock time
// as a UTC time that reads like it.
QDateTime localClock(const QDateTime& utc);
QString localTime(const QDateTime& utc);
// "yyyy-MM-dd"; empty for no day.
QString dayText(const QDate& day);

// The journal's list: one row an entry, newest first as the store gives
// them. Every cell comes from data(): the entry's own texts, and its status,
// expected credit day and colours (overdue rows in a pale red with dark red
// text) as seen at the time of the last showStatusesAt(), so that nothing
// is kept in step with the entries by index.
class JournalModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // The status stays fifth, as the journal has always listed it. What
    // the record credited came later: its column is last (the window shows
    // it beside the saving).
    enum Column {
        kTimeColumn,
        kNameColumn,
        kPriceColumn,
        kSavingColumn,
        kStatusColumn,
        kOrderColumn,
        kOrderDateColumn,
        kExpectedColumn,
        kCreditedColumn,
        kColumnCount
    };

    explicit JournalModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const QList<JournalEntry>& entries() const { return entries_; }
    // The entry of a row; null for none.
    const JournalEntry* entryAt(int row) const;
    // Every entry anew, their statuses seen at `now` with `overdueDays`.
    void setEntries(QList<JournalEntry> entries, const QDateTime& now, int overdueDays);
    // The statuses, expected days and colours as seen at `now` with
    // `overdueDays`.
    void showStatusesAt(const QDateTime& now, int overdueDays);
    // An entry's order, found by its key.
    void setOrder(qint64 id, const QString& number, const QDate& date);
    // What a check found, each update found by its entry's key; an entry
    // newly credited was first found so `at`.
    void setStatuses(const QList<JournalStatusUpdate>& updates, const QDateTime& at);
    // Some entry has what its record credited (a check has read it).
    bool hasCreditedCash() const;
    // The median days to credit, while the entries say enough.
    const std::optional<CreditDays>& creditDays() const { return creditDays_; }

private:
    QString text(const JournalEntry& entry, int column) const;
    QString toolTip(const JournalEntry& entry, int column) const;
    bool isOverdue(const JournalEntry& entry) const;
    QDate expectedOf(const JournalEntry& entry) const;

    QList<JournalEntry> entries_;
    QDateTime now_;
    int overdueDays_ = 0;
    std::optional<CreditDays> creditDays_;
};

// What the record credited, as its cell shows it: the cash, a shortfall
// against the saving shown ("少返 X元"), the paid-back flag; empty until a
// check has read it.
QString creditedText(const JournalEntry& entry);

}  // namespace quorrin
