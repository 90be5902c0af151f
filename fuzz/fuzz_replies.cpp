// The reply readers and the text-to-integer rule on arbitrary reply text, with
// no window and no socket. The first byte picks the reader (and, for the
// lists, how many records to keep); the rest is the reply body. Each result
// is checked against the reply as Qt's own splitting and number reading see
// it: every field comes from the reply, in its place, and nothing is lost.
#include "protocol/replies.h"
#include "protocol/textrules.h"
#include "channel/replytext.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

using namespace quorrin;

namespace {

using namespace protocol;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The text-to-integer rule, told through QString's own number reading.
std::optional<qint32> integerOf(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ')
        ++i;
    QString rest = text.mid(i);
    bool negative = false;
    if (rest.startsWith(u'+') || rest.startsWith(u'-')) {
        negative = rest.startsWith(u'-');
        rest.remove(0, 1);
    }
    int base = 10;
    for (const QString& prefix : {QStringLiteral("$"), QStringLiteral("x"), QStringLiteral("0x")})
        if (rest.startsWith(prefix, Qt::CaseInsensitive)) {
            base = 16;
            rest.remove(0, prefix.size());
            break;
        }
    if (rest.isEmpty())
        return std::nullopt;
    for (const QChar c : rest)
        if (!(c.isDigit() && c.unicode() < 128) &&
            !(base == 16 && c.unicode() < 128 && QByteArray("abcdefABCDEF").contains(char(c.unicode()))))
            return std::nullopt;
    bool ok = false;
    const quint64 magnitude = rest.toULongLong(&ok, base);
    if (!ok || magnitude > (negative ? quint64(1) << 31 : (quint64(1) << 31) - 1))
        return std::nullopt;
    return static_cast<qint32>(negative ? -qint64(magnitude) : qint64(magnitude));
}

// The records of a list reply: every piece but the last is read in order up
// to the first with fewer than `width` fields, which is the short record.
template <typename Result, typename Matches>
void checkRecords(const Result& result, const QStringList& pieces, qsizetype width, qsizetype keep, Matches matches)
{
    const qsizetype records = pieces.size() - 1;
    check(result.recordsRead <= records);
    check(result.records.size() == std::min(result.recordsRead, std::max<qsizetype>(keep, 0)));
    for (qsizetype r = 0; r < result.recordsRead; ++r) {
        const QStringList fields = pieces[r].split(u',');
        check(fields.size() >= width);
        if (r < result.records.size())
            check(matches(result.records[r], fields));
    }
    if (!result.shortRecord) {
        check(result.recordsRead == records);
        return;
    }
    const QStringList fields = pieces[result.recordsRead].split(u',');
    check(fields.size() < width);
    check(result.shortRecord->fields == fields);
    check(result.shortRecord->error == QStringLiteral("List index out of bounds (%1)").arg(fields.size()));
    check(result.shortRecord->kept == (result.recordsRead < keep));
}

bool isFlag(const QString& field, bool set)
{
    return set == (field == QLatin1String("1"));
}

void checkLookup(const QString& reply)
{
    const Lookup l = parseLookup(reply);
    check(l.noRebate == reply.isEmpty());
    if (l.noRebate)
        return;
    const QStringList fields = reply.split(u',');
    const std::optional<QString> read[] = {l.name, l.link, l.price, l.ratio, l.saving};
    for (qsizetype i = 0; i < 5; ++i)
        check(read[i] == (i < fields.size() ? std::optional<QString>(fields[i]) : std::nullopt));
    check(l.complete() == (fields.size() >= 5));
}

void checkPurchases(const QString& reply, qsizetype keep)
{
    const PurchasePage page = parsePurchasePage(reply, keep);
    const QStringList pieces = reply.split(u'|');
    checkRecords(page, pieces, 4, keep, [](const PurchaseRecord& record, const QStringList& fields) {
        return record.name == fields[0] && record.ratio == fields[1] && record.cash == fields[2] &&
               isFlag(fields[3], record.paidBack);
    });
    if (page.shortRecord) {
        check(!page.recordCount && page.countError.isEmpty());
        return;
    }
    const QString& count = pieces.last();
    check(page.recordCount == integerOf(count));
    check(page.countError ==
          (page.recordCount ? QString() : QStringLiteral("'%1' is not a valid integer value").arg(count)));
    if (page.recordCount) {
        const qint32 pages = pageCount(*page.recordCount);
        check(pages >= 1);
        check(qint64(pages) * 20 >= *page.recordCount && (pages == 1 || qint64(pages - 1) * 20 < *page.recordCount));
    }
}

void checkWithdrawals(const QString& reply, qsizetype keep)
{
    const Withdrawals w = parseWithdrawals(reply, keep);
    const QStringList pieces = reply.split(u'|');
    checkRecords(w, pieces, 3, keep, [](const WithdrawalRecord& record, const QStringList& fields) {
        return record.time == fields[0] && record.amount == fields[1] && isFlag(fields[2], record.processed);
    });
    check(w.withdrawable == (w.shortRecord ? QString() : pieces.last()));
}

void checkLogin(const QString& reply)
{
    const std::optional<Login> l = parseLogin(reply);
    const qsizetype bar = reply.indexOf(u'|');
    check(l.has_value() == (bar >= 0));
    if (!l)
        return;
    check(l->points == reply.left(bar));
    const qsizetype caret = reply.indexOf(u'^');
    if (caret > bar) {
        // The usual form: the three pieces and their separators are the reply.
        check(l->points + u'|' + l->alipayAccount + u'^' + l->clientCode == reply);
        return;
    }
    // No caret after the bar: no account, and a code cut from the reply.
    check(l->alipayAccount.isEmpty());
    check(reply.contains(l->clientCode));
    check(l->clientCode.size() <= reply.size() - bar - 1);
}

void checkTextRules(const QString& text)
{
    check(toInteger(text) == integerOf(text));
    // Trimming takes off blanks and controls at both ends and nothing else.
    const auto isBlank = [](QChar c) { return c.unicode() <= 32; };
    const QString t = trimmed(text);
    const qsizetype begin = std::find_if_not(text.begin(), text.end(), isBlank) - text.begin();
    check(text.mid(begin).startsWith(t));
    check(t.isEmpty() || !isBlank(t.back()));
    const QString after = text.mid(begin + t.size());
    check(std::all_of(after.begin(), after.end(), isBlank));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QString reply =
        decodeReplyText(QByteArrayView(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    static const qsizetype keeps[] = {std::numeric_limits<qsizetype>::max(), 0, 1, 2};
    const qsizetype keep = keeps[(data[0] / 5) % std::size(keeps)];
    switch (data[0] % 5) {
        case 0:
            checkLookup(reply);
            break;
        case 1:
            checkPurchases(reply, keep);
            break;
        case 2:
            checkWithdrawals(reply, keep);
            break;
        case 3:
            checkLogin(reply);
            break;
        case 4:
            checkTextRules(reply);
            break;
    }
    return 0;
}
