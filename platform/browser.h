#pragma once

#include <QString>
#include <QUrl>

// Opens addresses in the user's default web browser.
class Browser {
public:
    virtual ~Browser() = default;
    // False when no browser could be started.
    virtual bool open(const QUrl& address) = 0;
};

Browser& browser();
// Installs a browser (not owned); nullptr restores the desktop's.
void setBrowser(Browser* browser);

// Hands the address to the browser only when it is an http or https address:
// addresses come from the network, and anything else (a local file, a
// program, another scheme) must not be opened. Returns whether it was handed
// over and opened.
bool openInBrowser(const QString& address);
