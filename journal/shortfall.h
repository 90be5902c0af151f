#pragma once

#include "journal/journalentry.h"

#include <QList>

#include <optional>

namespace quorrin {

// What the purchased-items list credited against what the lookup showed.
// Widget-free.

// A credited entry whose record's cash ("可返现金") is below the saving
// shown ("可省") by more than a rounding cent: the two, in fen, and the
// difference. Nothing for any other entry, and where either does not read
// as money.
struct Shortfall {
    qint64 shownFen = 0;
    qint64 creditedFen = 0;
    qint64 shortFen() const { return shownFen - creditedFen; }
    friend bool operator==(const Shortfall&, const Shortfall&) = default;
};
std::optional<Shortfall> shortfallOf(const JournalEntry& entry);

// The shortfalls of the entries added up, in fen.
qint64 totalShortFen(const QList<JournalEntry>& entries);

// "少返 0.13元".
QString shortfallText(const Shortfall& shortfall);

}  // namespace quorrin
