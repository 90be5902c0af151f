#include "protocol/replies.h"

#include "protocol/textrules.h"
#include "protocol/splitstring.h"

#include <algorithm>
#include <array>

namespace quorrin::protocol {

namespace {

// Reads every piece of `reply` (split at "|") but the last as a record of
// `width` fields (split at ",") or more, into result.records by
// make(fields), the first `width` fields as views; the rest of a record's
// fields are not looked at. False when one ran short: it is
// result.shortRecord, and no piece after it is read. `last` is set to the
// last piece. Views, not SplitString's copies: a list page's fields are
// each copied once, into the record (a check reads a hundred pages).
template <qsizetype width, typename Result, typename Make>
bool readRecords(const QString& reply, qsizetype keepAtMost, Result& result, QStringView& last, Make make)
{
    if (keepAtMost > 0)
        result.records.reserve(std::min(keepAtMost, reply.count(u'|')));
    const auto readRecord = [&](QStringView piece) {
        std::array<QStringView, width> fields;
        qsizetype found = 0;
        forEachPiece(piece, u',', [&](QStringView field) {
            fields[found++] = field;
            return found < width;
        });
        if (found < width) {
            const QString error = QStringLiteral("List index out of bounds (%1)").arg(found);
            result.shortRecord =
                ShortRecord{SplitString(piece.toString(), u','), error, result.records.size() < keepAtMost};
            return false;
        }
        if (result.records.size() < keepAtMost)
            result.records.append(make(fields));
        ++result.recordsRead;
        return true;
    };
    const qsizetype end = reply.lastIndexOf(u'|');
    last = QStringView(reply).sliced(end + 1);
    if (end < 0)
        return true;
    bool allRead = true;
    forEachPiece(QStringView(reply).first(end), u'|', [&](QStringView piece) { return allRead = readRecord(piece); });
    return allRead;
}

bool isSet(QStringView flag)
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
    QStringView last;
    const bool allRead = readRecords<4>(reply, keepAtMost, page, last, [](const auto& f) {
        return PurchaseRecord{f[0].toString(), f[1].toString(), f[2].toString(), isSet(f[3])};
    });
    if (!allRead)
        return page;
    const QString count = last.toString();
    page.recordCount = toInteger(count);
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
    QStringView last;
    const bool allRead = readRecords<3>(reply, keepAtMost, withdrawals, last, [](const auto& f) {
        return WithdrawalRecord{f[0].toString(), f[1].toString(), isSet(f[2])};
    });
    if (allRead)
        withdrawals.withdrawable = last.toString();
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
