/*
 * Turns journal entries into a table of text cells, a heading row first and then one row per entry
 * in the order given. Amounts and ratios lose their signs where they can be read as numbers and
 * otherwise stay as shown. Dates and times are written in the caller's zone, and the credit
 * columns are filled only for entries matched to a record with a cash amount.
 */
#include "journal/journalcsv.h"

#include "journal/creditdays.h"
#include "journal/journalmatch.h"
#include "journal/shortfall.h"

namespace quorrin {
namespace {

// "12.50元" and "￥12.5" give "12.50".
QString moneyNumber(const QString& shown)
{
    const std::optional<qint64> fen = moneyFen(shown);
    return fen ? yuanText(*fen) : shown;
}

// "5%" and "5.00 %" give "5" and "5.00": the digits as shown, without the
// sign.
QString ratioNumber(const QString& shown)
{
    QString t = shown.trimmed();
    if (t.endsWith(u'%') || t.endsWith(u'％'))
        t = t.chopped(1).trimmed();
    int points = 0;
    int digits = 0;
    for (const QChar c : t) {
        if (c == u'.')
            ++points;
        else if (c >= u'0' && c <= u'9')
            ++digits;
        else
            return shown;
    }
    // At least one digit and at most one point: "5.00 %" gives "5.00", while "." and "1.2.3" come
    // back as shown.
    return digits > 0 && points <= 1 ? t : shown;
}

}  // namespace

QList<QStringList> journalCsvRows(const QList<JournalEntry>& entries, const QDateTime& now, int overdueDays,
                                  const QTimeZone& zone)
{
    QList<QStringList> rows;
    rows.reserve(entries.size() + 1);
    // These headings and the cells appended below pair up by position alone, so a column must be
    // added or moved in both.
    rows.append({QStringLiteral("时间"), QStringLiteral("宝贝"), QStringLiteral("价格（元）"),
                 QStringLiteral("返款比例（%）"), QStringLiteral("预计返款（元）"), QStringLiteral("状态"),
                 QStringLiteral("宝贝地址"), QStringLiteral("返款链接"), QStringLiteral("客户端编号"),
                 QStringLiteral("订单号"), QStringLiteral("下单日期"), QStringLiteral("预计记入日期"),
                 QStringLiteral("实际返款（元）"), QStringLiteral("少返（元）"), QStringLiteral("已返")});
    const QString day = QStringLiteral("yyyy-MM-dd");
    // Taken once over all entries, so every row's expected date rests on the same median.
    const std::optional<CreditDays> creditDays = medianCreditDays(entries, zone);
    for (const JournalEntry& e : entries) {
        const QDateTime local = e.time.toTimeZone(zone);
        // What the record credited, for a matched entry whose record said it:
        // the cash, the shortfall (0 within a rounding cent), 1 when paid back.
        const bool matched = e.credited && !e.creditedCash.isEmpty();
        const std::optional<Shortfall> shortfall = shortfallOf(e);
        // Separates no shortfall from an unknown one: "0.00" is written only when both amounts can
        // be read, else the cell stays empty.
        const bool readable = matched && moneyFen(e.creditedCash) && moneyFen(e.saving);
        // An entry without an order date gets an empty cell there, since an invalid QDate formats
        // as empty text.
        rows.append({local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), e.name, moneyNumber(e.price),
                     ratioNumber(e.ratio), moneyNumber(e.saving), statusText(statusOf(e, now, overdueDays)),
                     e.itemAddress, e.link, e.clientCode, e.orderNumber, e.orderDate.toString(day),
                     expectedCreditDate(e, local.date(), overdueDays, creditDays).toString(day),
                     matched ? moneyNumber(e.creditedCash) : QString(),
                     shortfall  ? yuanText(shortfall->shortFen())
                     : readable ? QStringLiteral("0.00")
                                : QString(),
                     matched ? (e.paidBack ? QStringLiteral("1") : QStringLiteral("0")) : QString()});
    }
    return rows;
}

}  // namespace quorrin
