// The protocol layer as plain functions: the request addresses of the seven
// actions, the reply readers, and the text rules they read by.
#include "protocol/replies.h"
#include "protocol/requests.h"
#include "protocol/textrules.h"
#include "protocol/address.h"
#include "channel/servicechannel.h"
#include "tests/support/fakeservice.h"

#include <QTest>

#include <limits>
#include <optional>

using namespace quorrin;

using namespace protocol;

Q_DECLARE_METATYPE(quorrin::RequestAddress)

namespace {

// The largest possible limit, so a case that sets no keep value never runs out of room.
constexpr qsizetype kKeepAll = std::numeric_limits<qsizetype>::max();

// rowsOf picks this overload or the next by record type. The flag goes through flagText, so the
// expected rows also pin its wording: 已返 for true, 否 for false.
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
    // Joining by "|" loses nothing: the replies part their records at that same sign, so no cell
    // can contain it.
    for (const Record& r : records)
        rows.append(cellsOf(r).join(u'|'));
    return rows;
}

// QUORRIN_SERVICE_ROOT pointed at a fake service while it lives.
class ServiceRootOverride final {
public:
    explicit ServiceRootOverride(const FakeService& service) { qputenv(kVariable, service.root().toLatin1()); }
    ~ServiceRootOverride() { qputenv(kVariable, saved_); }

private:
    static constexpr const char* kVariable = "QUORRIN_SERVICE_ROOT";
    QByteArray saved_ = qgetenv(kVariable);
};

// The index counts from 0 and names the first missing field, so it equals the number of fields
// present: "x,1" has fields 0 and 1 and fails at 2.
QString outOfBounds(int index)
{
    return QStringLiteral("List index out of bounds (%1)").arg(index);
}

// What a list reply reads as: the rows kept, the records read, the short
// record the reading stopped at, if any, and what follows the records.
struct ListCase {
    // The cases name just the members they need, and the rest keep these defaults. Designated
    // initialisers must follow the order of declaration, so moving a member here means reordering
    // the cases too.
    const char* name = "";
    QString reply{};
    // The limit applies to the rows stored, not to the reading; zero or a negative number stores
    // none.
    qsizetype keep = kKeepAll;  // the most rows to keep
    QStringList rows{};         // each kept record's cells joined by "|"
    int read = 0;               // complete records read, kept or not
    QStringList shortFields{};  // empty: no short record
    QString shortError{};
    // True when the short record was reached while there was still room for a row. With keep 2 and
    // one row stored it is true; with keep 1 and one row stored it is false.
    bool shortKept = false;
    // A purchase page's record count, read unless a record ran short or it
    // is no number.
    std::optional<qint32> count{};
    // Stays empty both when the count was read and when a short record stopped the reading before
    // it.
    QString countError{};
    QString withdrawable{};  // the withdrawal list's amount
};

// A failing QCOMPARE returns from this helper alone, so callers must ask
// QTest::currentTestFailed() before they go on.
void compareShortRecord(const std::optional<ShortRecord>& got, const ListCase& c)
{
    // An empty list can stand for "no short record" because even an empty record has one field,
    // the empty text, as the case "bar alone" shows.
    QCOMPARE(got.has_value(), !c.shortFields.isEmpty());
    if (!got)
        return;
    QCOMPARE(got->fields, c.shortFields);
    QCOMPARE(got->error, c.shortError);
    QCOMPARE(got->kept, c.shortKept);
}

}  // namespace

// Has to stand at global scope and after the full definition of ListCase, because it specialises a
// Qt template for that type.
Q_DECLARE_METATYPE(ListCase)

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
        QCOMPARE(address.root, serviceRoot());
        QCOMPARE(address.build(), serviceRoot() + QStringLiteral("/softconn.aspx?") + target);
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
        QCOMPARE(address.build(),
                 serviceRoot() + QStringLiteral("/softconn.aspx?action=getshopinfo&urlstr=second?id=2&code=111"));
    }

    // The channel takes a builder as it is and sends its address on the wire.
    void channelSendsTheBuiltAddress()
    {
        FakeService service;
        // Kept so that the variable can be put back and the other tests see the root they started
        // with.
        const QByteArray root = qgetenv("QUORRIN_SERVICE_ROOT");
        // Must be set before the request is made, since the address with its root is built during
        // that call.
        qputenv("QUORRIN_SERVICE_ROOT", service.root().toLatin1());
        // The reply is queued first because request() hands its answer back directly, leaving no
        // moment to supply one later.
        service.enqueue(FakeService::ok("9"));
        ServiceChannel channel;
        int reads = 0;
        // The mail value counts how often it is asked for, which shows how many times the channel
        // builds the address for one request.
        const std::optional<QString> reply = channel.request(withdrawRequest(
                                                                 [&reads] {
                                                                     ++reads;
                                                                     return QStringLiteral("a b");
                                                                 },
                                                                 QStringLiteral("777")),
                                                             ConnectionForm::OwnConnection);
        // Restored ahead of the checks: a failing QCOMPARE leaves the function at once and would
        // otherwise skip this line.
        qputenv("QUORRIN_SERVICE_ROOT", root);
        QCOMPARE(reply, std::optional<QString>(QStringLiteral("9")));
        // One read means the address was built a single time; together with the next check it also
        // rules out a second attempt.
        QCOMPARE(reads, 1);
        QCOMPARE(service.requests().size(), 1);
        QCOMPARE(targetOf(service.requests()[0]), QByteArray("/softconn.aspx?action=tixian&mail=a%20b&code=777"));
    }

    // Raw values go byte for byte in the system code page, but for "#",
    // blanks and controls; "\\" becomes "/" unless it ends a GBK character.
    void rawValuesOnTheWire_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("backslash") << QStringLiteral("a\\b") << QByteArray("a/b");
        QTest::newRow("backslash as second byte of a GBK character")
            << QStringLiteral("x乗\\") << QByteArray("x\x81\x5C/");
        QTest::newRow("hash") << QStringLiteral("pa#ss") << QByteArray("pa%23ss");
        QTest::newRow("blank and control") << QStringLiteral("a b\tc") << QByteArray("a%20b%09c");
        QTest::newRow("unescaped marks") << QStringLiteral("%&+=?") << QByteArray("%&+=?");
        QTest::newRow("Chinese in GBK") << QStringLiteral("张三") << QByteArray("\xD5\xC5\xC8\xFD");
    }
    void rawValuesOnTheWire()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, sent);
        FakeService service;
        ServiceChannel channel;
        const ServiceRootOverride root(service);
        service.enqueue(FakeService::ok("ok"));
        const QString address = serviceAddress(
            QStringLiteral("login"), {{"code", QStringLiteral("1")},
                                      {"username", QStringLiteral("张三 a"), ServiceParameter::Encoding::UserName},
                                      {"password", value}});
        QVERIFY(channel.request(address, ConnectionForm::ClientRule));
        QCOMPARE(targetOf(service.requests()[0]),
                 "/softconn.aspx?action=login&code=1&username=%E5%BC%A0%E4%B8%89+a&password=" + sent);
    }

    void hashInItemAddressKeepsTheCode()
    {
        FakeService service;
        ServiceChannel channel;
        const ServiceRootOverride root(service);
        service.enqueue(FakeService::ok(""));
        const QString address = serviceAddress(
            QStringLiteral("getshopinfo"), {{"urlstr", QStringLiteral("http://item.taobao.com/item.htm?id=42#detail")},
                                            {"code", QStringLiteral("987654321012")}});
        QCOMPARE(channel.request(address, ConnectionForm::OwnConnection), std::optional<QString>(QString()));
        QCOMPARE(targetOf(service.requests()[0]),
                 QByteArray("/softconn.aspx?action=getshopinfo&urlstr=http://item.taobao.com/item.htm?id=42%23detail"
                            "&code=987654321012"));
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("noRebate");
        QTest::addColumn<QStringList>("fields");  // name, link, price, ratio, saving as far as the reply has them
        // The expected list holds one empty text, not none, because lookup() starts its list with
        // the name whether or not the name is empty.
        QTest::newRow("empty: no rebate") << "" << true << QStringList{""};
        QTest::newRow("five fields") << "n,L,12.50,5,0.63" << false << QStringList{"n", "L", "12.50", "5", "0.63"};
        QTest::newRow("a sixth is ignored") << "n,L,1,2,3,4" << false << QStringList{"n", "L", "1", "2", "3"};
        // Four commas part five empty fields. They count as present, so the reply is complete,
        // which differs from fields that are missing.
        QTest::newRow("four commas") << ",,,," << false << QStringList{"", "", "", "", ""};
        QTest::newRow("three fields") << "n,L,1" << false << QStringList{"n", "L", "1"};
        QTest::newRow("one field") << "n" << false << QStringList{"n"};
        // "0" has no special meaning here, whereas a login reply of "0" is a refusal and a
        // registration reply of "0" a success.
        QTest::newRow("0 is a name") << "0" << false << QStringList{"0"};
        // The last field is not trimmed, so a line break at the end of the reply becomes part of
        // the saving.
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
        // Pointers to the four optional fields, in reply order, let one loop visit them without
        // copying.
        for (const std::optional<QString>* field : {&l.link, &l.price, &l.ratio, &l.saving}) {
            // Stops at the first unset field. A value set behind a gap would go unseen here, which
            // is why the checks on later fields follow below.
            if (!field->has_value())
                break;
            got.append(**field);
        }
        QCOMPARE(got, fields);
        // Complete means all five fields; the sixth in "n,L,1,2,3,4" is dropped from the list, so
        // that row also has size 5.
        QCOMPARE(l.complete(), fields.size() == 5);
        // A field is set only when every field before it is.
        QCOMPARE(l.link.has_value() || l.price || l.ratio || l.saving, fields.size() > 1);
        // The ratio is the fourth field. For "n,L,1" the size is 3, so neither ratio nor saving
        // may be set.
        QCOMPARE(l.ratio.has_value() || l.saving, fields.size() > 3);
    }

    void purchasePage_data()
    {
        QTest::addColumn<ListCase>("c");
        // A reply is pieces parted by "|": all but the last are records of at least four
        // comma-separated fields, the last is the record count. "a,10%,1.5,1|b,8%,0.8,0|2" gives
        // two records and count 2; "5" has no bar, so it is a count with no records.
        const ListCase cases[] = {
            {.name = "count alone", .reply = "5", .count = 5},
            {.name = "two records",
             .reply = "a,10%,1.5,1|b,8%,0.8,0|2",
             .rows = {QStringLiteral("a|10%|1.5|已返"), QStringLiteral("b|8%|0.8|否")},
             .read = 2,
             .count = 2},
            {.name = "only exactly 1 is paid back",
             .reply = "a,,,01|b,,,1 |c,,,2|d,,,|4",
             .rows = {QStringLiteral("a|||否"), QStringLiteral("b|||否"), QStringLiteral("c|||否"),
                      QStringLiteral("d|||否")},
             .read = 4,
             .count = 4},
            {.name = "fields after the fourth ignored",
             .reply = "a,b,c,1,x,y|1",
             .rows = {QStringLiteral("a|b|c|已返")},
             .read = 1,
             .count = 1},
            {.name = "one field",
             .reply = "x|3",
             .shortFields = {"x"},
             .shortError = outOfBounds(1),
             .shortKept = true},
            {.name = "two fields",
             .reply = "x,1|3",
             .shortFields = {"x", "1"},
             .shortError = outOfBounds(2),
             .shortKept = true},
            {.name = "three fields",
             .reply = "x,1,2|3",
             .shortFields = {"x", "1", "2"},
             .shortError = outOfBounds(3),
             .shortKept = true},
            {.name = "bar alone: an empty record",
             .reply = "|",
             .shortFields = {""},
             .shortError = outOfBounds(1),
             .shortKept = true},
            {.name = "nothing after a short record is read",
             .reply = "a,1,2,1|x,1|b,1,2,1|zz",
             .rows = {QStringLiteral("a|1|2|已返")},
             .read = 1,
             .shortFields = {"x", "1"},
             .shortError = outOfBounds(2),
             .shortKept = true},
            {.name = "empty reply", .reply = "", .countError = "'' is not a valid integer value"},
            {.name = "count with a trailing blank",
             .reply = "a,b,c,1|5 ",
             .rows = {QStringLiteral("a|b|c|已返")},
             .read = 1,
             .countError = "'5 ' is not a valid integer value"},
            {.name = "count with a line break", .reply = "5\r\n", .countError = "'5\r\n' is not a valid integer value"},
            {.name = "blanks before the count", .reply = "  45", .count = 45},
            {.name = "hexadecimal count", .reply = "$2A", .count = 42},
            {.name = "count past 32 bits",
             .reply = "2147483648",
             .countError = "'2147483648' is not a valid integer value"},
            // Past the rows kept, records are still read: a short one is found
            // wherever it stands, but is no row.
            {.name = "keep one of two",
             .reply = "a,b,c,1|d,e,f,0|2",
             .keep = 1,
             .rows = {QStringLiteral("a|b|c|已返")},
             .read = 2,
             .count = 2},
            {.name = "short record past the rows kept",
             .reply = "a,b,c,1|d,e,f,0|x|3",
             .keep = 1,
             .rows = {QStringLiteral("a|b|c|已返")},
             .read = 2,
             .shortFields = {"x"},
             .shortError = outOfBounds(1)},
            {.name = "short record just inside the rows kept",
             .reply = "a,b,c,1|x,y|3",
             .keep = 2,
             .rows = {QStringLiteral("a|b|c|已返")},
             .read = 1,
             .shortFields = {"x", "y"},
             .shortError = outOfBounds(2),
             .shortKept = true},
            {.name = "keep none",
             .reply = "a,b,c,1|x|3",
             .keep = 0,
             .read = 1,
             .shortFields = {"x"},
             .shortError = outOfBounds(1)},
        };
        for (const ListCase& c : cases)
            QTest::newRow(c.name) << c;
    }
    void purchasePage()
    {
        QFETCH(ListCase, c);
        const PurchasePage page = parsePurchasePage(c.reply, c.keep);
        QCOMPARE(rowsOf(page.records), c.rows);
        // recordsRead goes on counting past the limit, so it can exceed the number of rows: with
        // keep 1 and two records it is 2. The cast is there because QCOMPARE wants equal types.
        QCOMPARE(page.recordsRead, qsizetype(c.read));
        compareShortRecord(page.shortRecord, c);
        // Ends the row if the helper found a difference, as its own return does not end this
        // function.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(page.countError, c.countError);
        // The count is read only after every record was.
        QCOMPARE(page.recordCount, c.count);
    }

    void pageCounts_data()
    {
        QTest::addColumn<qint32>("records");
        QTest::addColumn<qint32>("pages");
        // Pages hold 20 records, rounded up, and there is at least one page: 20 gives 1, 21 gives
        // 2, and zero or negative counts give 1. The largest count gives 2147483647 / 20 =
        // 107374182.35, so 107374183; adding 19 before dividing would overflow 32 bits there.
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
        QTest::addColumn<ListCase>("c");
        // Built like the purchase page, but a record needs three fields and the last piece is an
        // amount. That piece is kept as text exactly as it came, so " 0.00 \n" is no error and an
        // empty reply just gives an empty amount.
        const ListCase cases[] = {
            {.name = "one record",
             .reply = "2009-5-1 10:00,50,1|12.5",
             .rows = {QStringLiteral("2009-5-1 10:00|50|已返")},
             .read = 1,
             .withdrawable = "12.5"},
            {.name = "amount alone", .reply = "0", .withdrawable = "0"},
            {.name = "empty reply", .reply = ""},
            {.name = "amount kept as text",
             .reply = "t,1,0,extra| 0.00 \n",
             .rows = {QStringLiteral("t|1|否")},
             .read = 1,
             .withdrawable = " 0.00 \n"},
            {.name = "one field",
             .reply = "x|5",
             .shortFields = {"x"},
             .shortError = outOfBounds(1),
             .shortKept = true},
            {.name = "two fields",
             .reply = "t,1|5",
             .shortFields = {"t", "1"},
             .shortError = outOfBounds(2),
             .shortKept = true},
            {.name = "after a good record",
             .reply = "t,1,1|x|5",
             .rows = {QStringLiteral("t|1|已返")},
             .read = 1,
             .shortFields = {"x"},
             .shortError = outOfBounds(1),
             .shortKept = true},
            {.name = "keep one of two",
             .reply = "a,1,1|b,2,0|9",
             .keep = 1,
             .rows = {QStringLiteral("a|1|已返")},
             .read = 2,
             .withdrawable = "9"},
            // The room left in a list that is already past its limit.
            {.name = "no room at all",
             .reply = "a,1,1|x|9",
             .keep = -3,
             .read = 1,
             .shortFields = {"x"},
             .shortError = outOfBounds(1)},
        };
        for (const ListCase& c : cases)
            QTest::newRow(c.name) << c;
    }
    void withdrawals()
    {
        QFETCH(ListCase, c);
        const Withdrawals w = parseWithdrawals(c.reply, c.keep);
        QCOMPARE(rowsOf(w.records), c.rows);
        QCOMPARE(w.recordsRead, qsizetype(c.read));
        compareShortRecord(w.shortRecord, c);
        if (QTest::currentTestFailed())
            return;
        // When a short record stops the reading, the amount is expected empty, although the reply
        // has one: in "x|5" the 5 is not taken.
        QCOMPARE(w.withdrawable, c.withdrawable);
    }

    void login_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("points");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("code");
        // Three parts: the points up to the first bar, the account up to the first caret, and the
        // client code after it.
        QTest::newRow("normal form") << "35|acct^C0123" << true << "35"
                                     << "acct"
                                     << "C0123";
        // Just the first bar and the first caret divide the text; later ones belong to the part
        // they stand in.
        QTest::newRow("later separators stay") << "35|a|b^c^d" << true << "35"
                                               << "a|b"
                                               << "c^d";
        // A bar is enough to be signed in, even with all three parts empty.
        QTest::newRow("bar alone") << "|" << true << ""
                                   << ""
                                   << "";
        // The rows agree with a code that starts after the caret, or at the first character if
        // there is none, and is at most as long as the text behind the bar. Here four characters
        // follow the bar, so the code is the first four, "35|a".
        QTest::newRow("no caret: code from the start") << "35|acct" << true << "35"
                                                       << ""
                                                       << "35|a";
        // The caret is sought from the start of the reply, not from the bar. The code begins after
        // it, and one character follows the bar, so the result is "5"; the account is empty.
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
        // These three replies have no bar, and that alone makes them refusals; the caret in "a^b"
        // does not help.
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
        // A refused reply has no parts to compare, so the last three columns of those rows are not
        // looked at.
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
        // The reply must be the single character "0". It is compared as text: "00" and " 0" fail
        // although toInteger would read them as zero.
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
        // For texts that are no number the value column is a filler; integers() expects nullopt
        // there and ignores it.
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blanks only") << "   " << false << 0;
        QTest::newRow("zero") << "0" << true << 0;
        // Blanks are skipped in front alone. A tab in front or a blank behind makes the text no
        // number.
        QTest::newRow("blanks before") << "  42" << true << 42;
        QTest::newRow("blank after") << "42 " << false << 0;
        QTest::newRow("blank inside") << "4 2" << false << 0;
        QTest::newRow("tab before") << "\t5" << false << 0;
        QTest::newRow("plus") << "+7" << true << 7;
        QTest::newRow("minus") << "-7" << true << -7;
        // A sign may stand once and needs a digit or a hex prefix directly after it.
        QTest::newRow("sign alone") << "-" << false << 0;
        QTest::newRow("two signs") << "+-1" << false << 0;
        QTest::newRow("blank after the sign") << "- 1" << false << 0;
        // The limit is on the value and not on the number of digits, so any run of zeros in front
        // is harmless.
        QTest::newRow("leading zeros") << "00000000000000000000000000001" << true << 1;
        QTest::newRow("largest") << "2147483647" << true << std::numeric_limits<qint32>::max();
        QTest::newRow("one past the largest") << "2147483648" << false << 0;
        QTest::newRow("smallest") << "-2147483648" << true << std::numeric_limits<qint32>::min();
        QTest::newRow("one below the smallest") << "-2147483649" << false << 0;
        // Too large even for a 64-bit sum, so a reader that checked the range only at the end
        // could have wrapped round to a valid number.
        QTest::newRow("past 64 bits") << "99999999999999999999999999" << false << 0;
        QTest::newRow("dollar hex") << "$7FFFFFFF" << true << std::numeric_limits<qint32>::max();
        // Hex digits are a magnitude, not a bit pattern: $80000000 is 2147483648, one too many,
        // and does not turn into the smallest negative number. With a minus in front, as in the
        // next row, it fits exactly.
        QTest::newRow("dollar hex past 32 bits") << "$80000000" << false << 0;
        QTest::newRow("negative hex smallest") << "-$80000000" << true << std::numeric_limits<qint32>::min();
        QTest::newRow("hex past 64 bits") << "$FFFFFFFFFFFFFFFFFFFF" << false << 0;
        QTest::newRow("0x lower case") << "0x1f" << true << 31;
        // The prefix may be "$", "0x" or a lone "x", in either case.
        QTest::newRow("x alone as prefix") << "X1F" << true << 31;
        QTest::newRow("prefix without digits") << "0x" << false << 0;
        QTest::newRow("dollar alone") << "$" << false << 0;
        // Without a prefix the digits are decimal, and an unexpected letter refuses the whole
        // text; it is not read as 1.
        QTest::newRow("hex digit in decimal") << "1f" << false << 0;
        QTest::newRow("exponent") << "1e3" << false << 0;
        QTest::newRow("decimal point") << "1.0" << false << 0;
        QTest::newRow("full-width digit") << QStringLiteral("１") << false << 0;
        // Unicode counts this character as a decimal digit of value 1, so a test such as
        // QChar::isDigit would let it in; ASCII digits are required.
        QTest::newRow("Arabic-Indic digit") << QStringLiteral("\u0661") << false << 0;
    }
    void integers()
    {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(qint32, value);
        // Comparing optionals keeps a real zero, as in "0", apart from a text that could not be
        // read.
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
        // Controls up to the blank are cut from the ends, but \x7f is not one of them, and
        // standing last it also shields the \x1f before it. The literal is split after \x01
        // because the "a" would otherwise be read as another hex digit.
        QTest::newRow("control characters") << QStringLiteral(
                                                   "\t\r\n\x01"
                                                   "a\x1f\x7f")
                                            << QStringLiteral("a\x1f\x7f");
        // QString::trimmed() would remove this blank and the no-break space below, so it cannot
        // replace the function under test.
        QTest::newRow("full-width blank stays") << QStringLiteral("\u3000a\u3000") << QStringLiteral("\u3000a\u3000");
        QTest::newRow("no-break space stays") << QStringLiteral("\u00a0a") << QStringLiteral("\u00a0a");
    }
    void trimming()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        // The qualifier is needed: QFETCH has declared a local variable named trimmed, which hides
        // the function.
        QCOMPARE(protocol::trimmed(text), trimmed);
    }

    void textCopy_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("start");
        QTest::addColumn<qsizetype>("count");
        QTest::addColumn<QString>("piece");
        // Added to a start of 2, this count would overflow, so the rows using it show that the end
        // is not found by a plain sum.
        constexpr qsizetype kHuge = std::numeric_limits<qsizetype>::max();
        // Positions count from 1, so start 2 is the "b".
        QTest::newRow("inside") << "abcd" << qsizetype(2) << qsizetype(2) << "bc";
        // A start below 1 is raised to 1 and the count is left as it was: 0 and 2 give "ab", not
        // just "a".
        QTest::newRow("start 0 counts as 1") << "abcd" << qsizetype(0) << qsizetype(2) << "ab";
        QTest::newRow("negative start counts as 1") << "abcd" << qsizetype(-5) << qsizetype(1) << "a";
        QTest::newRow("count cut at the end") << "abcd" << qsizetype(3) << qsizetype(5) << "cd";
        QTest::newRow("huge count") << "abcd" << qsizetype(2) << kHuge << "bcd";
        QTest::newRow("last character") << "abcd" << qsizetype(4) << qsizetype(1) << "d";
        QTest::newRow("start past the end") << "abcd" << qsizetype(5) << qsizetype(1) << "";
        QTest::newRow("huge start") << "abcd" << kHuge << qsizetype(1) << "";
        // A count below zero copies nothing; it does not mean "to the end", as -1 does in
        // QString::mid.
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

// The QCoreApplication made here is also what the channel test runs under, with no display needed.
QTEST_GUILESS_MAIN(ProtocolTest)
#include "tst_protocol.moc"
