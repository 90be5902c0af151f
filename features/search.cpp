#include "app/Unit1.h"

#include "platform/browser.h"
#include "service/address.h"

#include <QLineEdit>
#include <QUrl>

// Page 4: the marketplace search for rebate items.

namespace {

// The search address for the words. The words are percent-encoded as UTF-8,
// as a browser sends a typed search, so "&", "#", "+", "%" and blanks reach
// the marketplace as typed instead of cutting off the affiliate id.
QString searchAddress(const QString& words)
{
    return searchRoot() + QStringLiteral("/browse/search_auction.htm?q=") +
           QString::fromLatin1(QUrl::toPercentEncoding(words)) + QStringLiteral("&pid=") + affiliatePid() +
           QStringLiteral("&search_type=auction&commend=all&at_topsearch=1");
}

}  // namespace

void TForm1::Button5Click()
{
    openInBrowser(searchAddress(bbsearch->text()), this);
}

void TForm1::Button6Click()
{
    // The marketplace's mall only.
    openInBrowser(searchAddress(bbsearch->text()) + QStringLiteral("&user_type=1"), this);
}
