#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace quorrin {

// Opens addresses in the user's default web browser.
class Browser {
public:
    virtual ~Browser() = default;
    // False when no browser could be started. `failedLater` runs, in the
    // window's thread, if the hand-over fails after open() has returned (the
    // desktop's opener exits with an error).
    virtual bool open(const QUrl& address, std::function<void()> failedLater) = 0;
};

Browser& browser();
// Installs a browser (not owned); nullptr restores the desktop's.
void setBrowser(Browser* browser);

// Hands the address to the browser only when it is an http or https address:
// addresses come from the network, and anything else (a local file, a
// program, another scheme) must not be opened. Returns whether it was handed
// over. When the browser cannot take it, now or later, a box owned by `owner`
// says so and shows the address, with a button that copies it.
bool openInBrowser(const QString& address, QWidget* owner);

}  // namespace quorrin
