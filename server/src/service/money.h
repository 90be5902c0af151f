#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Money is counted in fen (0.01 yuan) and ratios in hundredths of a percent,
// always as integers.
namespace quorrin::money {

// "12.5", "12.50" or "12" yuan; at most two decimals, not negative.
std::optional<std::int64_t> parseYuan(std::string_view text);
// "5", "5.5" or "12.25" percent, from 0 to 100.
std::optional<int> parsePercent(std::string_view text);

// 1250 -> "12.50".
std::string yuan(std::int64_t fen);
// As yuan(), but nothing is "0": the client treats exactly "0" as empty.
std::string balance(std::int64_t fen);
// 500 -> "5", 1250 -> "12.5".
std::string percent(int hundredths);

// price x ratio, rounded half up to the fen.
std::int64_t rebate(std::int64_t priceFen, int ratioHundredths);

}  // namespace quorrin::money
