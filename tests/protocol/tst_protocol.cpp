// The protocol layer as plain functions: the request addresses of the seven
// actions, the reply readers, and the text rules they read by.
#include "protocol/replies.h"
#include "protocol/requests.h"
#include "protocol/textrules.h"
#include "channel/address.h"
#include "channel/servicechannel.h"
#include "tests/support/fakeservice.h"

#include <QTest>

#include <limits>

using namespace quorrin;

using namespace protocol;

Q_DECLARE_METATYPE(protocol::RequestAddress)

namespace {

constexpr qsizetype kKeepAll = std::numeric_limits<qsizetype>::max();

QStringList cellsOf(const PurchaseRecord& r)
{
    return {r.name, r.ratio, r.cash, flagText(r.paidBack)};
}

QStringList cellsOf(const WithdrawalRecord& r)
{
    return {r.time, r.amount, flagText(r.processed)};
}

// Each record as its list's cells joined by "|", as a row of the list shows.
template <typename Record>
QStringList rowsOf(const QList<Record>& records)
{
    QStringList rows;
    for (const Record& r : records)
        rows.append(cellsOf(r).join(u'|'));
    return rows;
}

QString outOfBounds(int index)
{
    return QStringLiteral("List index out of bounds (%1)").arg(index);
}

}  // namespace

class ProtocolTest final : public QObject {
    Q_OBJECT

private slots:
    // Each action's parameters in its order; only the user name is encoded,
    // every other value goes raw ("#", blanks and controls as %XX).
    void requestAddresses_data()
    {
        QTest::addColumn<RequestAddress>("address");
        QTest::addColumn<QString>("target");
        const QString code = QStringLiteral("012345678901");
        const QString name = QStringLiteral("bob 李");
        const QString password = QStringLiteral("p w#李");
        QTest::newRow("reg") << registerRequest(code, name, password)
                             << QStringLiteral(
                                    "action=reg&code=012345678901&username=bob+%E6%9D%8E&password=p%20w%23李");
        QTest::newRow("login") << loginRequest(code, name, password)
                               << QStringLiteral(
                                      "action=login&code=012345678901&username=bob+%E6%9D%8E&password=p%20w%23李");
        QTest::newRow("getshopinfo") << lookupRequest(QStringLiteral("http://i.example/item.htm?id=1&x=2"), code)
                                     << QStringLiteral(
                                            "action=getshopinfo&urlstr=http://i.example/item.htm?id=1&x=2"
                                            "&code=012345678901");
        QTest::newRow("getlist") << purchasePageRequest(code, [] { return 12; })
                                 << QStringLiteral("action=getlist&code=012345678901&page=12");
        QTest::newRow("gettxlist") << withdrawalsRequest(code) << QStringLiteral("action=gettxlist&code=012345678901");
        QTest::newRow("tixian") << withdrawRequest(QStringLiteral(" a@b.c "), code)
                                << QStringLiteral("action=tixian&mail=%20a@b.c%20&code=012345678901");
        QTest::newRow("editmail") << changeAccountRequest(QStringLiteral("支付宝"), code)
                                  << QStringLiteral("action=editmail&mail=支付宝&code=012345678901");
    }
    void requestAddresses()
    {
        QFETCH(RequestAddress, address);
        QFETCH(QString, target);
        QCOMPARE(address(), serviceRoot() + QStringLiteral("/softconn.aspx?") + target);
    }

    // A value given as a callable is read each time the address is built;
    // one given as a text is the text as it was when the builder was made.
    void valuesAreReadWhenTheAddressIsBuilt()
    {
        QString item = QStringLiteral("first?id=1");
        QString code = QStringLiteral("111");
        const RequestAddress address = lookupRequest([&item] { return item; }, code);
        item = QStringLiteral("second?id=2");
        code = QStringLiteral("222");
        QCOMPARE(address(),
                 serviceRoot() + QStringLiteral("/softconn.aspx?action=getshopinfo&urlstr=second?id=2&code=111"));
    }

    // The channel takes a builder as it is and sends its address on the wire.
    void channelSendsTheBuiltAddress()
    {
        FakeService service;
        const QByteArray root = qgetenv("QUORRIN_SERVICE_ROOT");
        qputenv("QUORRIN_SERVICE_ROOT", service.root().toLatin1());
        service.enqueue(FakeService::ok("9"));
        ServiceChannel channel;
        int reads = 0;
        const std::optional<QString> reply = channel.request(withdrawRequest(
                                                                 [&reads] {
                                                                     ++reads;
                                                                     return QStringLiteral("a b");
                                                                 },
                                                                 QStringLiteral("777")),
                                                             ConnectionForm::OwnConnection);
        qputenv("QUORRIN_SERVICE_ROOT", root);
        QCOMPARE(reply, std::optional<QString>(QStringLiteral("9")));
        QCOMPARE(reads, 1);
        QCOMPARE(service.requests().size(), 1);
        QCOMPARE(targetOf(service.requests()[0]), QByteArray("/softconn.aspx?action=tixian&mail=a%20b&code=777"));
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("noRebate");
        QTest::addColumn<QStringList>("fields");  // name, link, price, ratio, saving as far as the reply has them
        QTest::newRow("empty: no rebate") << "" << true << QStringList{""};
        QTest::newRow("five fields") << "n,L,12.50,5,0.63" << false << QStringList{"n", "L", "12.50", "5", "0.63"};
        QTest::newRow("a sixth is ignored") << "n,L,1,2,3,4" << false << QStringList{"n", "L", "1", "2", "3"};
        QTest::newRow("four commas") << ",,,," << false << QStringList{"", "", "", "", ""};
        QTest::newRow("three fields") << "n,L,1" << false << QStringList{"n", "L", "1"};
        QTest::newRow("one field") << "n" << false << QStringList{"n"};
        QTest::newRow("0 is a name") << "0" << false << QStringList{"0"};
        QTest::newRow("a line break is kept") << "n,L,1,2,3\n" << false << QStringList{"n", "L", "1", "2", "3\n"};
        QTest::newRow("full-width comma is text") << QStringLiteral("宝贝，一,L,1,2,3") << false
                                                  << QStringList{QStringLiteral("宝贝，一"), "L", "1", "2", "3"};
    }
    void lookup()
    {
        QFETCH(QString, reply);
        QFETCH(bool, noRebate);
        QFETCH(QStringList, fields);
        const Lookup l = parseLookup(reply);
        QCOMPARE(l.noRebate, noRebate);
        QStringList got{l.name};
        for (const std::optional<QString>* field : {&l.link, &l.price, &l.ratio, &l.saving}) {
            if (!field->has_value())
                break;
            got.append(**field);
        }
        QCOMPARE(got, fields);
        QCOMPARE(l.complete(), fields.size() == 5);
        // A field is set only when every field before it is.
        QCOMPARE(l.link.has_value() || l.price || l.ratio || l.saving, fields.size() > 1);
        QCOMPARE(l.ratio.has_value() || l.saving, fields.size() > 3);
    }

    void purchasePage_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<qsizetype>("keep");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("read");
        QTest::addColumn<QStringList>("shortFields");  // empty: no short record
        QTest::addColumn<QString>("shortError");
        QTest::addColumn<bool>("shortKept");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("countError");
        const QStringList none;
        QTest::newRow("count alone") << "5" << kKeepAll << none << 0 << none << "" << false << 5 << "";
        QTest::newRow("two records") << "a,10%,1.5,1|b,8%,0.8,0|2" << kKeepAll
                                     << QStringList{QStringLiteral("a|10%|1.5|已返"), QStringLiteral("b|8%|0.8|否")}
                                     << 2 << none << "" << false << 2 << "";
        QTest::newRow("only exactly 1 is paid back") << "a,,,01|b,,,1 |c,,,2|d,,,|4" << kKeepAll
                                                     << QStringList{QStringLiteral("a|||否"), QStringLiteral("b|||否"),
                                                                    QStringLiteral("c|||否"), QStringLiteral("d|||否")}
                                                     << 4 << none << "" << false << 4 << "";
        QTest::newRow("fields after the fourth ignored")
            << "a,b,c,1,x,y|1" << kKeepAll << QStringList{QStringLiteral("a|b|c|已返")} << 1 << none << "" << false << 1
            << "";
        QTest::newRow("one field") << "x|3" << kKeepAll << none << 0 << QStringList{"x"} << outOfBounds(1) << true << 0
                                   << "";
        QTest::newRow("two fields") << "x,1|3" << kKeepAll << none << 0 << QStringList{"x", "1"} << outOfBounds(2)
                                    << true << 0 << "";
        QTest::newRow("three fields") << "x,1,2|3" << kKeepAll << none << 0 << QStringList{"x", "1", "2"}
                                      << outOfBounds(3) << true << 0 << "";
        QTest::newRow("bar alone: an empty record")
            << "|" << kKeepAll << none << 0 << QStringList{""} << outOfBounds(1) << true << 0 << "";
        QTest::newRow("nothing after a short record is read")
            << "a,1,2,1|x,1|b,1,2,1|zz" << kKeepAll << QStringList{QStringLiteral("a|1|2|已返")} << 1
            << QStringList{"x", "1"} << outOfBounds(2) << true << 0 << "";
        QTest::newRow("empty reply") << "" << kKeepAll << none << 0 << none << "" << false << 0
                                     << "'' is not a valid integer value";
        QTest::newRow("count with a trailing blank")
            << "a,b,c,1|5 " << kKeepAll << QStringList{QStringLiteral("a|b|c|已返")} << 1 << none << "" << false << 0
            << "'5 ' is not a valid integer value";
        QTest::newRow("count with a line break")
            << "5\r\n"
            << kKeepAll << none << 0 << none << "" << false << 0 << "'5\r\n' is not a valid integer value";
        QTest::newRow("blanks before the count") << "  45" << kKeepAll << none << 0 << none << "" << false << 45 << "";
        QTest::newRow("hexadecimal count") << "$2A" << kKeepAll << none << 0 << none << "" << false << 42 << "";
        QTest::newRow("count past 32 bits") << "2147483648" << kKeepAll << none << 0 << none << "" << false << 0
                                            << "'2147483648' is not a valid integer value";
        // Past the rows kept, records are still read: a short one is found
        // wherever it stands, but is no row.
        QTest::newRow("keep one of two") << "a,b,c,1|d,e,f,0|2" << qsizetype(1)
                                         << QStringList{QStringLiteral("a|b|c|已返")} << 2 << none << "" << false << 2
                                         << "";
        QTest::newRow("short record past the rows kept")
            << "a,b,c,1|d,e,f,0|x|3" << qsizetype(1) << QStringList{QStringLiteral("a|b|c|已返")} << 2
            << QStringList{"x"} << outOfBounds(1) << false << 0 << "";
        QTest::newRow("short record just inside the rows kept")
            << "a,b,c,1|x,y|3" << qsizetype(2) << QStringList{QStringLiteral("a|b|c|已返")} << 1
            << QStringList{"x", "y"} << outOfBounds(2) << true << 0 << "";
        QTest::newRow("keep none") << "a,b,c,1|x|3" << qsizetype(0) << none << 1 << QStringList{"x"} << outOfBounds(1)
                                   << false << 0 << "";
    }
    void purchasePage()
    {
        QFETCH(QString, reply);
        QFETCH(qsizetype, keep);
        QFETCH(QStringList, rows);
        QFETCH(int, read);
        QFETCH(QStringList, shortFields);
        QFETCH(QString, shortError);
        QFETCH(bool, shortKept);
        QFETCH(int, count);
        QFETCH(QString, countError);
        const PurchasePage page = parsePurchasePage(reply, keep);
        QCOMPARE(rowsOf(page.records), rows);
        QCOMPARE(page.recordsRead, qsizetype(read));
        QCOMPARE(page.shortRecord.has_value(), !shortFields.isEmpty());
        if (page.shortRecord) {
            QCOMPARE(page.shortRecord->fields, shortFields);
            QCOMPARE(page.shortRecord->error, shortError);
            QCOMPARE(page.shortRecord->kept, shortKept);
        }
        QCOMPARE(page.countError, countError);
        if (shortFields.isEmpty() && countError.isEmpty())
            QCOMPARE(page.recordCount, std::optional<qint32>(count));
        else
            QVERIFY(!page.recordCount);
    }

    void pageCounts_data()
    {
        QTest::addColumn<qint32>("records");
        QTest::addColumn<qint32>("pages");
        const QList<std::pair<qint32, qint32>> cases = {
            {0, 1},
            {1, 1},
            {20, 1},
            {21, 2},
            {35, 2},
            {39, 2},
            {40, 2},
            {41, 3},
            {50, 3},
            {59, 3},
            {60, 3},
            {100, 5},
            {-5, 1},
            {std::numeric_limits<qint32>::min(), 1},
            {std::numeric_limits<qint32>::max(), 107374183},
        };
        for (const auto& [records, pages] : cases)
            QTest::addRow("%d", records) << records << pages;
    }
    void pageCounts()
    {
        QFETCH(qint32, records);
        QFETCH(qint32, pages);
        QCOMPARE(pageCount(records), pages);
    }

    void withdrawals_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<qsizetype>("keep");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<int>("read");
        QTest::addColumn<QStringList>("shortFields");
        QTest::addColumn<QString>("shortError");
        QTest::addColumn<bool>("shortKept");
        QTest::addColumn<QString>("withdrawable");
        const QStringList none;
        QTest::newRow("one record") << "2009-5-1 10:00,50,1|12.5" << kKeepAll
                                    << QStringList{QStringLiteral("2009-5-1 10:00|50|已返")} << 1 << none << "" << false
                                    << "12.5";
        QTest::newRow("amount alone") << "0" << kKeepAll << none << 0 << none << "" << false << "0";
        QTest::newRow("empty reply") << "" << kKeepAll << none << 0 << none << "" << false << "";
        QTest::newRow("amount kept as text")
            << "t,1,0,extra| 0.00 \n"
            << kKeepAll << QStringList{QStringLiteral("t|1|否")} << 1 << none << "" << false << " 0.00 \n";
        QTest::newRow("one field") << "x|5" << kKeepAll << none << 0 << QStringList{"x"} << outOfBounds(1) << true
                                   << "";
        QTest::newRow("two fields") << "t,1|5" << kKeepAll << none << 0 << QStringList{"t", "1"} << outOfBounds(2)
                                    << true << "";
        QTest::newRow("after a good record") << "t,1,1|x|5" << kKeepAll << QStringList{QStringLiteral("t|1|已返")} << 1
                                             << QStringList{"x"} << outOfBounds(1) << true << "";
        QTest::newRow("keep one of two") << "a,1,1|b,2,0|9" << qsizetype(1) << QStringList{QStringLiteral("a|1|已返")}
                                         << 2 << none << "" << false << "9";
        // The room left in a list that is already past its limit.
        QTest::newRow("no room at all") << "a,1,1|x|9" << qsizetype(-3) << none << 1 << QStringList{"x"}
                                        << outOfBounds(1) << false << "";
    }
    void withdrawals()
    {
        QFETCH(QString, reply);
        QFETCH(qsizetype, keep);
        QFETCH(QStringList, rows);
        QFETCH(int, read);
        QFETCH(QStringList, shortFields);
        QFETCH(QString, shortError);
        QFETCH(bool, shortKept);
        QFETCH(QString, withdrawable);
        const Withdrawals w = parseWithdrawals(reply, keep);
        QCOMPARE(rowsOf(w.records), rows);
        QCOMPARE(w.recordsRead, qsizetype(read));
        QCOMPARE(w.shortRecord.has_value(), !shortFields.isEmpty());
        if (w.shortRecord) {
            QCOMPARE(w.shortRecord->fields, shortFields);
            QCOMPARE(w.shortRecord->error, shortError);
            QCOMPARE(w.shortRecord->kept, shortKept);
        }
        QCOMPARE(w.withdrawable, withdrawable);
    }

    void login_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("code");
        QTest::newRow("normal form") << "35|acct^C0123" << true << "35"
                                     << "acct"
                                     << "C0123";
        QTest::newRow("later separators stay") << "35|a|b^c^d" << true << "35"
                                               << "a|b"
                                               << "c^d";
        QTest::newRow("bar alone") << "|" << true << ""
                                   << ""
                                   << "";
        QTest::newRow("no caret: code from the start") << "35|acct" << true << "35"
                                                       << ""
                                                       << "35|a";
        QTest::newRow("caret before the bar") << "3^5|x" << true << "3^5"
                                              << ""
                                              << "5";
        QTest::newRow("caret at the end") << "35|acct^" << true << "35"
                                          << "acct"
                                          << "";
        QTest::newRow("caret right after the bar") << "35|^C" << true << "35"
                                                   << ""
                                                   << "C";
        QTest::newRow("Chinese account") << QStringLiteral("10|支付宝^c") << true << "10" << QStringLiteral("支付宝")
                                         << "c";
        QTest::newRow("refused: 0") << "0" << false << ""
                                    << ""
                                    << "";
        QTest::newRow("refused: empty") << "" << false << ""
                                        << ""
                                        << "";
        QTest::newRow("refused: caret only") << "a^b" << false << ""
                                             << ""
                                             << "";
    }
    void login()
    {
        QFETCH(QString, reply);
        QFETCH(bool, signedIn);
        QFETCH(QString, points);
        QFETCH(QString, account);
        QFETCH(QString, code);
        const std::optional<Login> l = parseLogin(reply);
        QCOMPARE(l.has_value(), signedIn);
        if (!l)
            return;
        QCOMPARE(l->points, points);
        QCOMPARE(l->alipayAccount, account);
        QCOMPARE(l->clientCode, code);
    }

    void registration_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("created");
        QTest::newRow("0") << "0" << true;
        QTest::newRow("0 and a line break") << "0\n" << false;
        QTest::newRow("blank and 0") << " 0" << false;
        QTest::newRow("00") << "00" << false;
        QTest::newRow("full-width 0") << QStringLiteral("０") << false;
        QTest::newRow("1") << "1" << false;
        QTest::newRow("empty") << "" << false;
    }
    void registration()
    {
        QFETCH(QString, reply);
        QFETCH(bool, created);
        QCOMPARE(accountCreated(reply), created);
    }

    void integers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<qint32>("value");
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks only") << "   " << false << 0;
        QTest::newRow("zero") << "0" << true << 0;
        QTest::newRow("blanks before") << "  42" << true << 42;
        QTest::newRow("blank after") << "42 " << false << 0;
        QTest::newRow("blank inside") << "4 2" << false << 0;
        QTest::newRow("tab before") << "\t5" << false << 0;
        QTest::newRow("plus") << "+7" << true << 7;
        QTest::newRow("minus") << "-7" << true << -7;
        QTest::newRow("sign alone") << "-" << false << 0;
        QTest::newRow("two signs") << "+-1" << false << 0;
        QTest::newRow("blank after the sign") << "- 1" << false << 0;
        QTest::newRow("leading zeros") << "00000000000000000000000000001" << true << 1;
        QTest::newRow("largest") << "2147483647" << true << std::numeric_limits<qint32>::max();
        QTest::newRow("one past the largest") << "2147483648" << false << 0;
        QTest::newRow("smallest") << "-2147483648" << true << std::numeric_limits<qint32>::min();
        QTest::newRow("one below the smallest") << "-2147483649" << false << 0;
        QTest::newRow("past 64 bits") << "99999999999999999999999999" << false << 0;
        QTest::newRow("dollar hex") << "$7FFFFFFF" << true << std::numeric_limits<qint32>::max();
        QTest::newRow("dollar hex past 32 bits") << "$80000000" << false << 0;
        QTest::newRow("negative hex smallest") << "-$80000000" << true << std::numeric_limits<qint32>::min();
        QTest::newRow("hex past 64 bits") << "$FFFFFFFFFFFFFFFFFFFF" << false << 0;
        QTest::newRow("0x lower case") << "0x1f" << true << 31;
        QTest::newRow("x alone as prefix") << "X1F" << true << 31;
        QTest::newRow("prefix without digits") << "0x" << false << 0;
        QTest::newRow("dollar alone") << "$" << false << 0;
        QTest::newRow("hex digit in decimal") << "1f" << false << 0;
        QTest::newRow("exponent") << "1e3" << false << 0;
        QTest::newRow("decimal point") << "1.0" << false << 0;
        QTest::newRow("full-width digit") << QStringLiteral("１") << false << 0;
        QTest::newRow("Arabic-Indic digit") << QStringLiteral("\u0661") << false << 0;
    }
    void integers()
    {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(qint32, value);
        QCOMPARE(toInteger(text), isNumber ? std::optional<qint32>(value) : std::nullopt);
    }

    void trimming_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blanks only") << "   "
                                     << "";
        QTest::newRow("both ends") << " a b "
                                   << "a b";
        QTest::newRow("control characters") << QStringLiteral(
                                                   "\t\r\n\x01"
                                                   "a\x1f\x7f")
                                            << QStringLiteral("a\x1f\x7f");
        QTest::newRow("full-width blank stays") << QStringLiteral("\u3000a\u3000") << QStringLiteral("\u3000a\u3000");
        QTest::newRow("no-break space stays") << QStringLiteral("\u00a0a") << QStringLiteral("\u00a0a");
    }
    void trimming()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(protocol::trimmed(text), trimmed);
    }

    void textCopy_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("start");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("piece");
        constexpr qsizetype kHuge = std::numeric_limits<qsizetype>::max();
        QTest::newRow("inside") << "abcd" << qsizetype(2) << qsizetype(2) << "bc";
        QTest::newRow("start 0 counts as 1") << "abcd" << qsizetype(0) << qsizetype(2) << "ab";
        QTest::newRow("negative start counts as 1") << "abcd" << qsizetype(-5) << qsizetype(1) << "a";
        QTest::newRow("count cut at the end") << "abcd" << qsizetype(3) << qsizetype(5) << "cd";
        QTest::newRow("huge count") << "abcd" << qsizetype(2) << kHuge << "bcd";
        QTest::newRow("last character") << "abcd" << qsizetype(4) << qsizetype(1) << "d";
        QTest::newRow("start past the end") << "abcd" << qsizetype(5) << qsizetype(1) << "";
        QTest::newRow("huge start") << "abcd" << kHuge << qsizetype(1) << "";
        QTest::newRow("negative count") << "abcd" << qsizetype(1) << qsizetype(-1) << "";
        QTest::newRow("zero count") << "abcd" << qsizetype(1) << qsizetype(0) << "";
        QTest::newRow("empty text") << "" << qsizetype(1) << qsizetype(1) << "";
    }
    void textCopy()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, start);
        QFETCH(qsizetype, count);
        QFETCH(QString, piece);
        QCOMPARE(copyText(text, start, count), piece);
    }
};

QTEST_GUILESS_MAIN(ProtocolTest)
#include "tst_protocol.moc"
