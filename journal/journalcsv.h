#pragma once

#include "journal/journalentry.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QTimeZone>

namespace quorrin {

// The journal as the rows of its CSV export, the captions first: for each
// entry, newest first as given, its local time, name, price, ratio and
// saving as numbers without their units in columns of their own (a value
// that does not read as one is kept as shown, so nothing is lost), its
// status, the item address, the rebate link and the client code; then the
// order's number and day (empty when not given) and the expected credit day
// (from the user's history once it says enough, as the window shows it);
// last, for an entry matched with a record that gave them, the cash
// credited, the shortfall against the saving shown (0.00 within a rounding
// cent) and the paid-back flag (1 or 0), empty for any other entry.
QList<QStringList> journalCsvRows(const QList<JournalEntry>& entries, const QDateTime& now, int overdueDays,
                                  const QTimeZone& zone);

}  // namespace quorrin
