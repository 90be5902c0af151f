#pragma once

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrin {

// An address as the service compares and logs it: an IPv4 address mapped
// into IPv6 (what a "[::]" listener sees of an IPv4 client) as the IPv4 one.
// Empty when the text is no numeric address.
std::string normalAddress(std::string_view text);
boost::asio::ip::address normalAddress(const boost::asio::ip::address& address);

// The key under which the per-address limits and budgets count a client:
// an IPv4 address (also one mapped into IPv6) as itself, an IPv6 address by
// its first `ipv6Prefix` bits, such as "2001:db8:1:2::/64" (a subscriber is
// given a whole /64 and may rotate through it at will). Text that is no
// numeric address is its own key.
constexpr unsigned kDefaultIpv6Prefix = 64;
std::string limitKey(const boost::asio::ip::address& address, unsigned ipv6Prefix);
std::string limitKey(const std::string& address, unsigned ipv6Prefix);

// A set of numeric addresses and CIDR ranges, such as the reverse proxies
// whose X-Forwarded-For the service believes.
class AddressRanges final {
public:
    // A comma-separated list of addresses and ranges ("127.0.0.1",
    // "10.0.0.0/8, ::1"); nullopt, with why in *error, when an entry is
    // not numeric (a host name is refused: its lookup could change).
    static std::optional<AddressRanges> parse(std::string_view list, std::string* error = nullptr);

    bool empty() const { return ranges_.empty(); }
    // The address in normal form (normalAddress).
    bool contains(const std::string& address) const;

private:
    struct Range {
        boost::asio::ip::address network;
        unsigned prefix = 0;  // leading bits that must match
    };
    std::vector<Range> ranges_;
};

}  // namespace quorrin
