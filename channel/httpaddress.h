#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace quorrin {

// An absolute address as the channel sends it: scheme, host, port and the
// request target (everything after the host), kept as the bytes they are.
struct HttpAddress {
    QByteArray scheme;  // lower case
    QByteArray host;
    quint16 port = 80;
    QByteArray target;  // starts with "/"

    // "scheme://host[:port][target]"; nullopt for anything else.
    static std::optional<HttpAddress> parse(QByteArrayView address);

    // A Location value resolved against this address: absolute,
    // scheme-relative ("//host/..."), path-absolute ("/..."), query-only
    // ("?...") or relative to this address's folder, with the "." and ".."
    // segments of the resolved path removed; the empty value is this address
    // itself. nullopt for an unusable value. Blanks and control bytes of the
    // result's target are sent as %XX.
    std::optional<HttpAddress> resolve(QByteArrayView reference) const;

    bool isPlainHttp() const { return scheme == "http"; }
    // The Host header's value: the host, and ":port" unless the port is 80.
    QByteArray hostHeader() const;
    // The target up to its query: what cookie paths are matched against.
    QByteArray path() const;

    // What goes on the request line: the target up to its first "#", with
    // every "\" that is not the second byte of a double-byte character of the
    // system code page turned into "/".
    QByteArray wireTarget() const;

private:
    std::optional<HttpAddress> resolveUnescaped(QByteArrayView reference) const;
};

}  // namespace quorrin
