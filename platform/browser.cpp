/*
 * Checks that an address is a web address before handing it to a replaceable opener, the desktop's
 * own until setBrowser() installs another.
 */
#include "platform/browser.h"

#include <QDesktopServices>

namespace {

class DesktopBrowser final : public Browser {
public:
    bool open(const QUrl& address) override { return QDesktopServices::openUrl(address); }
};

DesktopBrowser desktopBrowser;
Browser* installed = nullptr;

}  // namespace

Browser& browser()
{
    return installed ? *installed : desktopBrowser;
}

void setBrowser(Browser* b)
{
    installed = b;
}

bool openInBrowser(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return false;
    return browser().open(url);
}
