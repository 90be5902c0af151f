/*
 * Turns the service's reply texts into structs by splitting at fixed separators and taking pieces
 * by position. The two list readers share readRecords, which handles all pieces but the last; they
 * look at that last piece only when it returned true. Errors in a text stay in the result as
 * strings, next to the records read before them.
 */
#include "protocol/replies.h"

#include "protocol/textrules.h"
#include "channel/splitstring.h"

namespace quorrin::protocol {

namespace {

// Reads every piece but the last as a record of `width` fields or more,
// into result.records by make(fields). False when one ran short: it is
// result.shortRecord, and no piece after it is read.
template <typename Result, typename Make>
bool readRecords(const QStringList& pieces, qsizetype width, qsizetype keepAtMost, Result& result, Make make)
{
    // With width 4, "a,b,c,1|d,e|7" gives one record, then stops at "d,e" with "List index out of
    // bounds (2)"; the "7" is left unread.
    for (qsizetype r = 0; r + 1 < pieces.size(); ++r) {
        QStringList fields = SplitString(pieces[r], u',');
        if (fields.size() < width) {
            const QString error = QStringLiteral("List index out of bounds (%1)").arg(fields.size());
            // The error text takes the field count first, because the move empties fields.
            result.shortRecord = ShortRecord{std::move(fields), error, result.records.size() < keepAtMost};
            return false;
        }
        // make may index fields up to width - 1 unchecked, since the test above has passed.
        if (result.records.size() < keepAtMost)
            result.records.append(make(fields));
        ++result.recordsRead;
    }
    return true;
}

bool isSet(const QString& flag)
{
    return flag == QLatin1String("1");
}

}  // namespace

Lookup parseLookup(const QString& reply)
{
    Lookup lookup;
    if (reply.isEmpty()) {
        lookup.noRebate = true;
        return lookup;
    }
    const QStringList fields = SplitString(reply, u',');
    const qsizetype n = fields.size();
    lookup.name = fields[0];
    // Each field needs its own size test: "Tea,link,12.50" sets link and price and leaves ratio
    // and saving unset.
    if (n > 1)
        lookup.link = fields[1];
    if (n > 2)
        lookup.price = fields[2];
    if (n > 3)
        lookup.ratio = fields[3];
    if (n > 4)
        lookup.saving = fields[4];
    return lookup;
}

QString flagText(bool set)
{
    return set ? QStringLiteral("已返") : QStringLiteral("否");
}

PurchasePage parsePurchasePage(const QString& reply, qsizetype keepAtMost)
{
    PurchasePage page;
    const QStringList pieces = SplitString(reply, u'|');
    const bool allRead = readRecords(pieces, 4, keepAtMost, page, [](const QStringList& f) {
        return PurchaseRecord{f[0], f[1], f[2], isSet(f[3])};
    });
    if (!allRead)
        return page;
    const QString& count = pieces.last();
    page.recordCount = toInteger(count);
    // toInteger takes no blank after the digits, so a count of "12 " stays unset and is quoted in
    // the error with its blank.
    if (!page.recordCount)
        page.countError = QStringLiteral("'%1' is not a valid integer value").arg(count);
    return page;
}

qint32 pageCount(qint32 recordCount)
{
    constexpr qint32 kPageSize = 20;
    if (recordCount <= kPageSize)
        return 1;
    // Rounds up: 40 records give 2 pages, 41 give 3. Zero and negative counts have already
    // returned 1.
    return recordCount / kPageSize + (recordCount % kPageSize != 0 ? 1 : 0);
}

Withdrawals parseWithdrawals(const QString& reply, qsizetype keepAtMost)
{
    Withdrawals withdrawals;
    const QStringList pieces = SplitString(reply, u'|');
    const bool allRead = readRecords(pieces, 3, keepAtMost, withdrawals, [](const QStringList& f) {
        return WithdrawalRecord{f[0], f[1], isSet(f[2])};
    });
    if (allRead)
        withdrawals.withdrawable = pieces.last();
    return withdrawals;
}

std::optional<Login> parseLogin(const QString& reply)
{
    if (!reply.contains(u'|'))
        return std::nullopt;
    const qsizetype bar = reply.indexOf(u'|') + 1;    // 1-based
    const qsizetype caret = reply.indexOf(u'^') + 1;  // 0 when there is none
    Login login;
    // For "50|pay^K7" bar is 3 and caret 7: points are 2 characters from 1, the account 3 from 4,
    // and the code 6 from 8, cut to "K7" at the end. A negative account count, as when there is no
    // "^", gives an empty account.
    login.points = copyText(reply, 1, bar - 1);
    login.alipayAccount = copyText(reply, bar + 1, caret - bar - 1);
    login.clientCode = copyText(reply, caret + 1, reply.size() - bar);
    return login;
}

bool accountCreated(const QString& reply)
{
    return reply == QLatin1String("0");
}

}  // namespace quorrin::protocol
