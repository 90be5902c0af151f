#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace quorrin {

// Opens addresses in the user's default web browser.
class Browser {
public:
    virtual ~Browser() = default;
    // Hands the address over for the window `owner` (may be null); `done`
    // runs exactly once, in the window's thread, with whether a browser took
    // it: at once, or later when the desktop's opener has ended (it may fail
    // after it started).
    virtual void open(const QUrl& address, QWidget* owner, std::function<void(bool handedOver)> done) = 0;
};

Browser& browser();
// Installs a browser (not owned); nullptr restores the desktop's.
void setBrowser(Browser* browser);

// The address as a browser is given it: an http or https address with a
// host, in which every character an address may not hold as it stands is
// percent-encoded (as UTF-8; a lone "%" too), a "%XX" already there kept.
// nullopt for anything else (a local file, a program, another scheme).
std::optional<QUrl> browserAddress(const QString& address);

// What the box says when no browser takes an address.
struct NoBrowserBox {
    // Said first: what the user should know of the moment (a claim's
    // details are in the clipboard); empty for nothing.
    QString note;
    // Whether it offers to copy the address. Not while the clipboard holds
    // what the user needs there: the address would take its place.
    bool offerCopy = true;
};

// Hands the address to the browser in its browserAddress() form: addresses
// come from the network, and only http and https may be opened. When the
// address is refused, or no browser takes it (now or later), a box owned by
// `owner` says so and shows the address, with a button that copies it
// unless `box` says otherwise. `taken` runs once the address has reached
// the user: a browser took it, or it was copied from that box.
void openInBrowser(const QString& address, QWidget* owner, std::function<void()> taken = {}, NoBrowserBox box = {});

}  // namespace quorrin
