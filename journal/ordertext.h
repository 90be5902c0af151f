#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

namespace quorrin {

// Reading the marketplace's order out of what the user types or pastes
// (an order confirmation copied from the marketplace's pages).

// The marketplace's order numbers are runs of 15 to 20 digits.
constexpr int kOrderNumberMinDigits = 15;
constexpr int kOrderNumberMaxDigits = 20;

// Every run of 15 to 20 digits in the text, each once, in the order found;
// a longer or shorter run is none. Full-width digits count as digits.
QStringList orderNumbersIn(const QString& text);

// The text as an order number, blanks around it left out and full-width
// digits read as digits; empty when it is not 15 to 20 digits alone.
QString orderNumberOf(const QString& text);

// The first date in the text written year first: 2026-12-01, 2026/12/1,
// 2026.12.01 or 2026年12月1日; invalid when there is none.
QDate orderDateIn(const QString& text);

}  // namespace quorrin
