#pragma once

#include <QByteArray>
#include <QString>

#include <initializer_list>

// The service's addresses in one place: its root, the action address
// ("/softconn.aspx?action=" and the parameters), the pages a link opens, and
// the marketplace's search address.
namespace quorrin::protocol {

// The user-name encoding: each UTF-16 unit of the name as UTF-8 by itself
// (one, two or three bytes), then A-Z a-z 0-9 and ! $ ' ( ) * - . @ _ stand
// for themselves, a blank becomes "+", and every other byte "%XX".
QString encodeUserName(const QString& name);

// A raw query value: it goes to the service byte for byte in the system code
// page, except "#" (which would cut off the rest of the address), blanks and
// control characters, which are sent as %XX.
QString rawQueryValue(const QString& value);

// One parameter of a service request: user names go through the user-name
// encoding, every other value raw.
struct ServiceParameter {
    enum class Encoding { Raw, UserName };
    const char* key;
    QString value;
    Encoding encoding = Encoding::Raw;
};

// ServiceRoot, "/softconn.aspx?action=", the action, then "&key=value" for
// each parameter in order.
QString serviceAddress(const QString& action, std::initializer_list<ServiceParameter> parameters);

// The service's pages that the window's links open in the browser.
enum class ServicePage {
    Home,      // "/"
    Feedback,  // "/ly.aspx"
    Gifts,     // "/jfgift.aspx": points for gifts
};
// ServiceRoot and the page's path.
QString servicePageAddress(ServicePage page);

// Where a search looks: the whole marketplace, or only its mall.
enum class SearchIn { Marketplace, Mall };
// The marketplace's search for the words, with the affiliate id. The words
// come as their bytes in the system code page, which is what the
// marketplace reads them in.
QString searchAddress(const QByteArray& words, SearchIn where);

// The scheme and host of the service, with a port if it has one. Built in:
// the reference service on this machine; QUORRIN_SERVICE_ROOT overrides it.
QString serviceRoot();
// The scheme and host of the marketplace's search page; QUORRIN_SEARCH_ROOT.
QString searchRoot();
// The affiliate publisher id put into search addresses; QUORRIN_AFFILIATE_PID.
QString affiliatePid();

}  // namespace quorrin::protocol
