#include "protocol/address.h"

namespace quorrin::protocol {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void appendPercent(QString& out, unsigned byte)
{
    out += u'%';
    out += QLatin1Char(kHex[(byte >> 4) & 0xF]);
    out += QLatin1Char(kHex[byte & 0xF]);
}

void appendEncodedByte(QString& out, unsigned char byte)
{
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       QByteArrayView("!$'()*-.@_").contains(static_cast<char>(byte));
    if (plain)
        out += QLatin1Char(static_cast<char>(byte));
    else if (byte == ' ')
        out += u'+';
    else
        appendPercent(out, byte);
}

QString setting(const char* variable, const char* builtIn)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromLatin1(builtIn) : value;
}

}  // namespace

QString encodeUserName(const QString& name)
{
    QString out;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            appendEncodedByte(out, static_cast<unsigned char>(u));
        } else if (u < 0x800) {
            appendEncodedByte(out, static_cast<unsigned char>(0xC0 | (u >> 6)));
            appendEncodedByte(out, static_cast<unsigned char>(0x80 | (u & 0x3F)));
        } else {
            appendEncodedByte(out, static_cast<unsigned char>(0xE0 | (u >> 12)));
            appendEncodedByte(out, static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F)));
            appendEncodedByte(out, static_cast<unsigned char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

QString rawQueryValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if (u == u'#' || u == u' ' || u < 0x20 || u == 0x7F)
            appendPercent(out, u);
        else
            out += c;
    }
    return out;
}

QString serviceAddress(const QString& action, std::initializer_list<ServiceParameter> parameters)
{
    QString address = serviceRoot() + QStringLiteral("/softconn.aspx?action=") + action;
    for (const ServiceParameter& p : parameters) {
        address += u'&';
        address += QLatin1String(p.key);
        address += u'=';
        address +=
            p.encoding == ServiceParameter::Encoding::UserName ? encodeUserName(p.value) : rawQueryValue(p.value);
    }
    return address;
}

QString servicePageAddress(ServicePage page)
{
    switch (page) {
        case ServicePage::Home:
            return serviceRoot() + QStringLiteral("/");
        case ServicePage::Feedback:
            return serviceRoot() + QStringLiteral("/ly.aspx");
        case ServicePage::Gifts:
            return serviceRoot() + QStringLiteral("/jfgift.aspx");
    }
    return serviceRoot() + QStringLiteral("/");
}

// Every byte of the words but the unreserved ones is percent-encoded, so
// "&", "#", "+", "%" and blanks reach the marketplace as typed instead of
// cutting off the affiliate id.
QString searchAddress(const QByteArray& words, SearchIn where)
{
    QString address = searchRoot() + QStringLiteral("/browse/search_auction.htm?q=") +
                      QString::fromLatin1(words.toPercentEncoding()) + QStringLiteral("&pid=") + affiliatePid() +
                      QStringLiteral("&search_type=auction&commend=all&at_topsearch=1");
    // The mall's search is the same with its user type.
    if (where == SearchIn::Mall)
        address += QStringLiteral("&user_type=1");
    return address;
}

QString serviceRoot()
{
    return setting("QUORRIN_SERVICE_ROOT", "http://127.0.0.1:8088");
}

QString searchRoot()
{
    return setting("QUORRIN_SEARCH_ROOT", "http://s.taobao.com");
}

QString affiliatePid()
{
    return setting("QUORRIN_AFFILIATE_PID", "mm_0_0_0");
}

}  // namespace quorrin::protocol
