/*
 * Picks order numbers and order dates out of free text. The three public functions first turn
 * full-width digits into ASCII, so the later digit tests need only know 0 to 9. A result is empty
 * or an invalid date when nothing fits.
 */
#include "journal/ordertext.h"

#include <QRegularExpression>

namespace quorrin {
namespace {

// Full-width digits as ASCII ones; every other character unchanged.
QString asciiDigits(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c >= u'０' && c <= u'９')
            c = QChar(u'0' + (c.unicode() - u'０'));
    return out;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

}  // namespace

QStringList orderNumbersIn(const QString& text)
{
    const QString t = asciiDigits(text);
    QStringList found;
    for (qsizetype i = 0; i < t.size();) {
        if (!isAsciiDigit(t[i])) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < t.size() && isAsciiDigit(t[end]))
            ++end;
        const qsizetype length = end - i;
        if (length >= kOrderNumberMinDigits && length <= kOrderNumberMaxDigits) {
            const QString run = t.mid(i, length);
            if (!found.contains(run))
                found.append(run);
        }
        // Skips the whole run, so one that is too long is dropped rather than cut down to an
        // allowed length.
        i = end;
    }
    return found;
}

QString orderNumberOf(const QString& text)
{
    const QString t = asciiDigits(text.trimmed());
    if (t.size() < kOrderNumberMinDigits || t.size() > kOrderNumberMaxDigits)
        return QString();
    // A space, dash or letter inside rejects the whole text; nothing is extracted from it.
    for (const QChar c : t)
        if (!isAsciiDigit(c))
            return QString();
    return t;
}

QDate orderDateIn(const QString& text)
{
    // Not a part of a longer number: an order number's digits are no year.
    static const QRegularExpression date(
        QStringLiteral("(?<![0-9])(\\d{4})(?:[-/.](\\d{1,2})[-/.](\\d{1,2})|年(\\d{1,2})月(\\d{1,2})日)(?![0-9])"));
    const QString t = asciiDigits(text);
    for (QRegularExpressionMatchIterator it = date.globalMatch(t); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Groups 2 and 3 hold month and day of the separator form, 4 and 5 those of the 年月日 form.
        const bool written = m.capturedLength(2) > 0;
        const QDate day(m.captured(1).toInt(), m.captured(written ? 2 : 4).toInt(),
                        m.captured(written ? 3 : 5).toInt());
        // An impossible date does not end the search: "2024-13-05 2024/3/7" gives 7 March 2024.
        if (day.isValid())
            return day;
    }
    return QDate();
}

}  // namespace quorrin
