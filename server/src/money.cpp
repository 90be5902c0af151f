#include "money.h"

#include <iterator>

namespace quorrin::money {
namespace {

// Digits with an optional fraction of at most two digits, scaled by 100.
std::optional<std::int64_t> parseHundredths(const QString& text, std::int64_t max)
{
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? text : text.left(dot);
    const QString frac = dot < 0 ? QString() : text.mid(dot + 1);
    if (whole.isEmpty() || whole.size() > 12 || frac.size() > 2)
        return std::nullopt;
    if (dot >= 0 && frac.isEmpty())
        return std::nullopt;
    std::int64_t value = 0;
    for (QChar c : whole) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    std::int64_t cents = 0;
    for (qsizetype i = 0; i < 2; ++i) {
        cents *= 10;
        if (i < frac.size()) {
            const QChar c = frac[i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            cents += c.unicode() - '0';
        }
    }
    const std::int64_t total = value * 100 + cents;
    if (total > max)
        return std::nullopt;
    return total;
}

}  // namespace

std::optional<std::int64_t> parseYuan(const QString& text)
{
    // A billion yuan is far beyond any item and keeps every sum well inside 64 bits.
    return parseHundredths(text, 100'000'000'000LL);
}

std::optional<int> parsePercent(const QString& text)
{
    const auto value = parseHundredths(text, 10'000);
    if (!value)
        return std::nullopt;
    return static_cast<int>(*value);
}

QString yuan(std::int64_t fen)
{
    // Written from the right into a buffer: QString::arg costs more than the
    // rest of a list reply's row. Unsigned, so the most negative value negates.
    const bool negative = fen < 0;
    std::uint64_t rest = negative ? 0 - static_cast<std::uint64_t>(fen) : static_cast<std::uint64_t>(fen);
    char digits[24];  // "-", 18 digits of yuan, ".", 2 of fen
    char* first = std::end(digits);
    *--first = static_cast<char>('0' + rest % 10);
    rest /= 10;
    *--first = static_cast<char>('0' + rest % 10);
    rest /= 10;
    *--first = '.';
    do {
        *--first = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative)
        *--first = '-';
    return QString::fromLatin1(first, std::end(digits) - first);
}

QString balance(std::int64_t fen)
{
    return fen == 0 ? QStringLiteral("0") : yuan(fen);
}

QString percent(int hundredths)
{
    QString out = QString::number(hundredths / 100);
    const int frac = hundredths % 100;
    if (frac != 0) {
        out += QLatin1Char('.');
        out += frac % 10 == 0 ? QString::number(frac / 10) : QStringLiteral("%1").arg(frac, 2, 10, QLatin1Char('0'));
    }
    return out;
}

std::int64_t rebate(std::int64_t priceFen, int ratioHundredths)
{
    return (priceFen * ratioHundredths + 5'000) / 10'000;
}

}  // namespace quorrin::money
