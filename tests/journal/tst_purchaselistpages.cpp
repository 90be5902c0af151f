// Reading every page of the purchased-items list through a given reader: how
// many pages are asked for, and where a failure, a page not read whole or a
// cancel ends the reading.
#include "journal/purchaselistpages.h"

#include <QTest>

#include <vector>

using namespace quorrin;

namespace {

// A page's reply as the service sends it; kFails stands for a failed request.
const QString kFails = QStringLiteral("(request fails)");

// A reply of `records` records on a list of `total`.
QString page(int records, int total)
{
    QString reply;
    for (int i = 0; i < records; ++i)
        reply += QStringLiteral("item %1,5%,0.50,0|").arg(i);
    return reply + QString::number(total);
}

struct Case {
    const char* name;
    std::vector<QString> replies;  // page 1 first; a page past them fails
    qint32 stopAfter = 0;          // the taker stops after this page; 0: never
    PurchaseListPages::End end;
    qint32 lastPage;  // the last page asked for
    qint32 pageCount;
    QList<qint32> taken;
};

const Case kCases[] = {
    {.name = "one page",
     .replies = {page(3, 3)},
     .end = PurchaseListPages::End::Complete,
     .lastPage = 1,
     .pageCount = 1,
     .taken = {1}},
    {.name = "an empty list is one page",
     .replies = {page(0, 0)},
     .end = PurchaseListPages::End::Complete,
     .lastPage = 1,
     .pageCount = 1,
     .taken = {1}},
    {.name = "three pages",
     .replies = {page(20, 45), page(20, 45), page(5, 45)},
     .end = PurchaseListPages::End::Complete,
     .lastPage = 3,
     .pageCount = 3,
     .taken = {1, 2, 3}},
    {.name = "exactly two full pages",
     .replies = {page(20, 40), page(20, 40)},
     .end = PurchaseListPages::End::Complete,
     .lastPage = 2,
     .pageCount = 2,
     .taken = {1, 2}},
    // A list grown meanwhile is not read further.
    {.name = "page 1's count holds",
     .replies = {page(20, 25), page(5, 99)},
     .end = PurchaseListPages::End::Complete,
     .lastPage = 2,
     .pageCount = 2,
     .taken = {1, 2}},
    {.name = "first request fails",
     .replies = {kFails},
     .end = PurchaseListPages::End::RequestFailed,
     .lastPage = 1,
     .pageCount = 0,
     .taken = {}},
    {.name = "second request fails",
     .replies = {page(20, 45), kFails},
     .end = PurchaseListPages::End::RequestFailed,
     .lastPage = 2,
     .pageCount = 3,
     .taken = {1}},
    {.name = "short record on page 2",
     .replies = {page(20, 45), QStringLiteral("a,5%|b")},
     .end = PurchaseListPages::End::Unreadable,
     .lastPage = 2,
     .pageCount = 3,
     .taken = {1}},
    {.name = "no count on page 1",
     .replies = {QStringLiteral("a,5%,0.50,0|many")},
     .end = PurchaseListPages::End::Unreadable,
     .lastPage = 1,
     .pageCount = 0,
     .taken = {}},
    {.name = "empty reply",
     .replies = {QString()},
     .end = PurchaseListPages::End::Unreadable,
     .lastPage = 1,
     .pageCount = 0,
     .taken = {}},
    {.name = "stopped after page 1",
     .replies = {page(20, 45), page(20, 45)},
     .stopAfter = 1,
     .end = PurchaseListPages::End::Stopped,
     .lastPage = 1,
     .pageCount = 3,
     .taken = {1}},
    {.name = "stopped after the last page",
     .replies = {page(20, 25), page(5, 25)},
     .stopAfter = 2,
     .end = PurchaseListPages::End::Stopped,
     .lastPage = 2,
     .pageCount = 2,
     .taken = {1, 2}},
};

}  // namespace

class PurchaseListPagesTest : public QObject {
    Q_OBJECT

private slots:
    void readsEveryPage_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(kCases)); ++i)
            QTest::newRow(kCases[i].name) << i;
    }
    void readsEveryPage()
    {
        QFETCH(int, index);
        const Case& c = kCases[index];
        QList<qint32> asked;
        const PurchaseListPages pages([&](qint32 n) -> std::optional<protocol::PurchasePage> {
            asked.append(n);
            const size_t at = size_t(n - 1);
            if (at >= c.replies.size() || c.replies[at] == kFails)
                return std::nullopt;
            return protocol::parsePurchasePage(c.replies[at], 1000);
        });
        QList<qint32> taken;
        QList<qint32> countsGiven;  // with each page taken
        const PurchaseListPages::Outcome outcome =
            pages.readAll([&](qint32 n, qint32 pageCount, const protocol::PurchasePage&) {
                taken.append(n);
                countsGiven.append(pageCount);
                return n != c.stopAfter;
            });
        QCOMPARE(outcome.end, c.end);
        QCOMPARE(outcome.page, c.lastPage);
        QCOMPARE(outcome.pageCount, c.pageCount);
        QCOMPARE(taken, c.taken);
        // The count is known with page 1 and given with every page.
        QCOMPARE(countsGiven, QList<qint32>(c.taken.size(), c.pageCount));
        // Each page is asked for once, in order, and none past the end.
        QList<qint32> expectedAsked;
        for (qint32 n = 1; n <= c.lastPage; ++n)
            expectedAsked.append(n);
        QCOMPARE(asked, expectedAsked);
    }
};

QTEST_GUILESS_MAIN(PurchaseListPagesTest)
#include "tst_purchaselistpages.moc"
