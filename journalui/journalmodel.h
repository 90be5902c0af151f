#pragma once

#include "journal/journalentry.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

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
    // The status stays fifth, as the journal has always listed it.
    enum Column {
        kTimeColumn,
        kNameColumn,
        kPriceColumn,
        kSavingColumn,
        kStatusColumn,
        kOrderColumn,
        kOrderDateColumn,
        kExpectedColumn,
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
    // What a check found, each update found by its entry's key.
    void setStatuses(const QList<JournalStatusUpdate>& updates);

private:
    QString text(const JournalEntry& entry, int column) const;
    bool isOverdue(const JournalEntry& entry) const;

    QList<JournalEntry> entries_;
    QDateTime now_;
    int overdueDays_ = 0;
};

}  // namespace quorrin
