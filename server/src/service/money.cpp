#include "money.h"

#include <iterator>
#include <string>

namespace quorrin::money {
namespace {

// Digits with an optional fraction of at most two digits, scaled by 100.
std::optional<std::int64_t> parseHundredths(std::string_view text, std::int64_t max)
{
    // Only ASCII digits and one dot pass, so counting bytes is counting characters.
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 12 || frac.size() > 2)
        return std::nullopt;
    if (dot != std::string_view::npos && frac.empty())
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    std::int64_t cents = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        cents *= 10;
        if (i < frac.size()) {
            const char c = frac[i];
            if (c < '0' || c > '9')
                return std::nullopt;
            cents += c - '0';
        }
    }
    const std::int64_t total = value * 100 + cents;
    if (total > max)
        return std::nullopt;
    return total;
}

}  // namespace

std::optional<std::int64_t> parseYuan(std::string_view text)
{
    // A billion yuan is far beyond any item and keeps every sum well inside 64 bits.
    return parseHundredths(text, 100'000'000'000LL);
}

std::optional<int> parsePercent(std::string_view text)
{
    const auto value = parseHundredths(text, 10'000);
    if (!value)
        return std::nullopt;
    return static_cast<int>(*value);
}

std::string yuan(std::int64_t fen)
{
    // Written from the right into a buffer, in the list reply's every row.
    // Unsigned, so the most negative value negates.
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
    return std::string(first, std::end(digits));
}

std::string balance(std::int64_t fen)
{
    return fen == 0 ? std::string("0") : yuan(fen);
}

std::string percent(int hundredths)
{
    std::string out = std::to_string(hundredths / 100);
    const int frac = hundredths % 100;
    if (frac != 0) {
        out += '.';
        out += frac % 10 == 0 ? std::to_string(frac / 10) : (frac < 10 ? "0" : "") + std::to_string(frac);
    }
    return out;
}

std::int64_t rebate(std::int64_t priceFen, int ratioHundredths)
{
    return (priceFen * ratioHundredths + 5'000) / 10'000;
}

}  // namespace quorrin::money
