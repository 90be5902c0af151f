/*
 * Turns address text into one comparable form and answers two questions with it: which key a
 * client is counted under, and whether an address lies in a configured set of ranges. Both the
 * parsing of ranges and the lookup go through numeric(), which folds IPv4-mapped IPv6 into IPv4,
 * so the two sides of a comparison have the same form. AddressRanges::parse builds the whole set
 * or none of it; contains then compares leading bits range by range.
 */
#include "addressranges.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace quorrin {
namespace {

namespace ip = boost::asio::ip;

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

std::optional<ip::address> numeric(std::string_view text)
{
    boost::system::error_code ec;
    const ip::address a = ip::make_address(std::string(text), ec);
    if (ec)
        return std::nullopt;
    return normalAddress(a);
}

// The address's bytes, 4 or 16 of them.
std::array<unsigned char, 16> bytesOf(const ip::address& a, size_t* size)
{
    std::array<unsigned char, 16> out{};
    if (a.is_v4()) {
        const auto b = a.to_v4().to_bytes();
        std::copy(b.begin(), b.end(), out.begin());
        *size = b.size();
    } else {
        out = a.to_v6().to_bytes();
        *size = out.size();
    }
    return out;
}

bool samePrefix(const ip::address& a, const ip::address& b, unsigned prefix)
{
    if (a.is_v4() != b.is_v4())
        return false;
    size_t size = 0;
    const auto x = bytesOf(a, &size);
    const auto y = bytesOf(b, &size);
    for (unsigned bit = 0; bit < prefix; bit += 8) {
        const unsigned bits = std::min(8u, prefix - bit);
        // The cast drops what is shifted above the low byte: with a prefix of 20 the third byte
        // has bits = 4 and mask 0xF0.
        const auto mask = static_cast<unsigned char>(0xFF << (8 - bits));
        if ((x[bit / 8] & mask) != (y[bit / 8] & mask))
            return false;
    }
    return true;
}

}  // namespace

ip::address normalAddress(const ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    return address;
}

std::string limitKey(const ip::address& address, unsigned ipv6Prefix)
{
    const ip::address a = normalAddress(address);
    if (a.is_v4())
        return a.to_string();
    const unsigned prefix = std::min(ipv6Prefix, 128u);
    ip::address_v6::bytes_type bytes = a.to_v6().to_bytes();
    for (unsigned bit = 0; bit < 128; bit += 8) {
        const unsigned kept = prefix > bit ? std::min(8u, prefix - bit) : 0;
        // Kept bits move down from the high byte: kept 8 gives 0xFF, 4 gives 0xF0, and 0 leaves a
        // zero low byte, which clears the address byte.
        bytes[bit / 8] &= static_cast<unsigned char>(0xFF00 >> kept);
    }
    return ip::make_address_v6(bytes).to_string() + "/" + std::to_string(prefix);
}

std::string limitKey(const std::string& address, unsigned ipv6Prefix)
{
    // Most clients are IPv4, already in normal form: no parse.
    if (address.find(':') == std::string::npos)
        return address;
    boost::system::error_code ec;
    const ip::address a = ip::make_address(address, ec);
    return ec ? address : limitKey(a, ipv6Prefix);
}

std::string normalAddress(std::string_view text)
{
    const std::optional<ip::address> a = numeric(trimmed(text));
    return a ? a->to_string() : std::string();
}

std::optional<AddressRanges> AddressRanges::parse(std::string_view list, std::string* error)
{
    AddressRanges out;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view entry = trimmed(list.substr(0, comma));
        // A trailing comma ends the loop without another entry, while an empty entry between two
        // commas fails in numeric(). An empty list gives an empty set.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        const size_t slash = entry.find('/');
        const std::optional<ip::address> network = numeric(entry.substr(0, slash));
        Range range;
        bool ok = network.has_value();
        if (ok) {
            range.network = *network;
            // The width as written: a v4-mapped range counts as the IPv4
            // range it maps.
            const bool written6 = entry.substr(0, slash).find(':') != std::string_view::npos;
            const unsigned width = written6 ? 128 : 32;
            range.prefix = width;
            if (slash != std::string_view::npos) {
                const std::string_view bits = entry.substr(slash + 1);
                const auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), range.prefix);
                // The number must fill all the text after the slash, so "/", "/8x" and "/ 8" are
                // refused.
                ok = !bits.empty() && ec == std::errc() && end == bits.data() + bits.size() && range.prefix <= width;
            }
            if (ok && written6 && network->is_v4()) {
                ok = range.prefix >= 96;
                range.prefix -= 96;
            }
        }
        if (!ok) {
            if (error)
                *error = "\"" + std::string(entry) +
                         "\" is not a numeric address or range (such as 127.0.0.1, ::1 or 10.0.0.0/8)";
            return std::nullopt;
        }
        out.ranges_.push_back(range);
    }
    return out;
}

bool AddressRanges::contains(const std::string& address) const
{
    if (ranges_.empty())
        return false;
    // Text is not trimmed here, unlike in parse; whatever does not parse belongs to no range.
    const std::optional<ip::address> a = numeric(address);
    if (!a)
        return false;
    for (const Range& r : ranges_)
        if (samePrefix(*a, r.network, r.prefix))
            return true;
    return false;
}

}  // namespace quorrin
