// The journal's check against the purchased-items list, its statuses and
// its totals, as tables of cases.
#include "journal/journalmatch.h"

#include <QTest>

#include <limits>

using namespace quorrin;

namespace {

// The client code of an entry whose line has no fourth field, and the one the tests pass to
// matchEntries as the list's owner.
const QString kCode = QStringLiteral("482913650271");
// In the local time, since no time spec is given; tests that need UTC convert it themselves.
const QDateTime kDay0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0));

// Entries as "name|ratio|day", optionally "|code", given newest first as
// the store gives them; their ids count up from 1 in the order written.
QList<JournalEntry> entriesOf(const QStringList& lines)
{
    QList<JournalEntry> out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Empty parts are kept, so "丙||0" gives an empty ratio and still has its day in f[2]. A
        // line needs at least three fields.
        const QStringList f = lines[i].split(u'|');
        JournalEntry e;
        // The last line was written first: of three lines the first gets id 3 and the last id 1.
        // Cases with equal times depend on this to tell which entry came first.
        e.id = lines.size() - i;
        e.name = f[0];
        e.ratio = f[1];
        e.time = kDay0.addDays(f[2].toInt());
        e.clientCode = f.size() > 3 ? f[3] : kCode;
        out.append(e);
    }
    return out;
}

// Records as "name|ratio" or "name|ratio|cash|paid back", 20 to a page.
QList<ListRecord> recordsOf(const QStringList& lines)
{
    QList<ListRecord> out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(u'|');
        out.append(
            {f[0], f[1], static_cast<int>(i / 20 + 1), static_cast<int>(i % 20 + 1), f.value(2), f.value(3) == u"1"});
    }
    return out;
}

}  // namespace

class JournalMatchTest final : public QObject {
    Q_OBJECT

private slots:
    // Which record each entry of the list's code gets (its index among the
    // records, -1 for none), in the order the entries are given.
    void matchesOldestFirstEachRecordOnce_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QList<int>>("matched");
        QTest::newRow("one of each") << QStringList{"耳机|5|0"} << QStringList{"耳机|5%"} << QList<int>{0};
        QTest::newRow("same name twice, one record: the older")
            << QStringList{"耳机|5|3", "耳机|5|1"} << QStringList{"耳机|5%"} << QList<int>{-1, 0};
        QTest::newRow("same name twice, two records: in list order, older first")
            << QStringList{"耳机|5|3", "耳机|5|1"} << QStringList{"耳机|5%", "耳机|5%"} << QList<int>{1, 0};
        QTest::newRow("same time: the one written first")
            << QStringList{"耳机|5|2", "耳机|5|2"} << QStringList{"耳机|5%"} << QList<int>{-1, 0};
        QTest::newRow("entries not given newest first: still oldest first")
            << QStringList{"耳机|5|1", "耳机|5|3", "耳机|5|2"} << QStringList{"耳机|5%", "耳机|5%"}
            << QList<int>{0, -1, 1};
        QTest::newRow("ratio differs") << QStringList{"耳机|5|0", "耳机|6|1"} << QStringList{"耳机|6%", "耳机|5.5%"}
                                       << QList<int>{-1, 0};
        QTest::newRow("ratios as numbers")
            << QStringList{"甲|5%|0", "乙|12.5|0", "丙|05.00 %|0", "丁|0.5|0", "戊|.5|0"}
            << QStringList{"丁|0.50%", "丙|5%", "乙|12.50%", "甲|5", "戊|0.5%"} << QList<int>{3, 2, 1, 0, 4};
        QTest::newRow("ratios that are not numbers, as texts")
            << QStringList{"甲|约5%|0", "乙|5‰|0", "丙||0"} << QStringList{"乙|5%", "甲|约5%", "丙|"}
            << QList<int>{1, -1, 2};
        QTest::newRow("names with blanks at the ends, not inside")
            << QStringList{" 耳机 |5|0", "耳 机|5|1"} << QStringList{"耳机|5%", "耳机|5%"} << QList<int>{0, -1};
        QTest::newRow("names as the service writes them, exactly")
            << QStringList{"T恤，男款|5|0", "Ｔ恤|5|0", "t恤|5|0"} << QStringList{"T恤，男款|5%", "T恤|5%"}
            << QList<int>{0, -1, -1};
        QTest::newRow("more records than entries")
            << QStringList{"乙|3|2", "甲|5|1"} << QStringList{"甲|5%", "丙|5%", "乙|3%", "甲|5%", "乙|3%"}
            << QList<int>{2, 0};
        QTest::newRow("more entries than records") << QStringList{"甲|5|4", "乙|3|3", "甲|5|2", "甲|5|1", "乙|3|0"}
                                                   << QStringList{"甲|5%", "乙|3%"} << QList<int>{-1, -1, -1, 0, 1};
        QTest::newRow("entries of another client code are left out")
            << QStringList{"甲|5|2", "甲|5|1|111111111111", "甲|5|0|111111111111"} << QStringList{"甲|5%"}
            << QList<int>{0};
        QTest::newRow("each entry takes its record's cash and paid-back flag")
            << QStringList{"甲|5|1", "甲|5|0"} << QStringList{"甲|5%|0.50|0", "甲|5%|0.63|1"} << QList<int>{1, 0};
        QTest::newRow("no records") << QStringList{"甲|5|0"} << QStringList{} << QList<int>{-1};
        QTest::newRow("no entries") << QStringList{} << QStringList{"甲|5%"} << QList<int>{};
    }

    void matchesOldestFirstEachRecordOnce()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, records);
        QFETCH(QList<int>, matched);
        const QList<JournalEntry> given = entriesOf(entries);
        const QList<ListRecord> list = recordsOf(records);
        const QList<JournalStatusUpdate> updates = matchEntries(given, list, kCode, {});
        QList<JournalStatusUpdate> expected;
        qsizetype next = 0;
        for (const JournalEntry& e : given) {
            if (e.clientCode != kCode)
                continue;
            const int r = matched[next++];
            expected.append(
                r < 0 ? JournalStatusUpdate{e.id, false, 0, 0, {}, false}
                      : JournalStatusUpdate{e.id, true, list[r].page, list[r].row, list[r].cash, list[r].paidBack});
        }
        QCOMPARE(next, matched.size());
        QCOMPARE(updates, expected);

        // Matched in pieces as the records come, one by one or from a place
        // on, it gives the same.
        EntryMatcher oneByOne(given, kCode, {});
        for (const ListRecord& record : list)
            oneByOne.match({record});
        QCOMPARE(oneByOne.updates(), expected);
        EntryMatcher fromHalf(given, kCode, {});
        fromHalf.match(list.first(list.size() / 2));
        fromHalf.match(list, list.size() / 2);
        QCOMPARE(fromHalf.updates(), expected);
    }

    // Where each record stood: page and row, 20 records to a page.
    void namesTheRecordsPlace()
    {
        QStringList records;
        for (int i = 0; i < 45; ++i)
            records.append(QStringLiteral("宝贝%1|5%").arg(i));
        const QList<JournalStatusUpdate> updates =
            matchEntries(entriesOf({"宝贝44|5|1", "宝贝20|5|0"}), recordsOf(records), kCode, {});
        QCOMPARE(updates, (QList<JournalStatusUpdate>{{2, true, 3, 5, {}, false}, {1, true, 2, 1, {}, false}}));
    }

    // The code whose list holds an entry's purchase now, after the logins
    // and registrations of this machine: "A" stands for a code the machine
    // made, "B" and "C" for accounts' codes. Changes as "login|day|code|new
    // code" or "registration|day|code", oldest first; the entry is of "A"
    // (or the code given) on day 10.
    void findsTheCodeThatHoldsAPurchase_data()
    {
        QTest::addColumn<QString>("entryCode");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QString>("holder");
        QTest::newRow("no login") << "A" << QStringList{} << "A";
        QTest::newRow("a login after the purchase: moved to the account") << "A" << QStringList{"login|12|A|B"} << "B";
        QTest::newRow("a login at the purchase's very time") << "A" << QStringList{"login|10|A|B"} << "B";
        QTest::newRow("a login before the purchase (another running client kept the code)")
            << "A" << QStringList{"login|8|A|B"} << "A";
        QTest::newRow("a login from another code") << "A" << QStringList{"login|12|D|B"} << "A";
        QTest::newRow("a login that kept the code") << "B" << QStringList{"login|12|B|B"} << "B";
        QTest::newRow("the second of two logins: the first moved it")
            << "A" << QStringList{"login|8|A|B", "login|12|A|C"} << "C";
        QTest::newRow("a code a login gave is an account's: it stays")
            << "B" << QStringList{"login|8|A|B", "login|12|B|C"} << "B";
        QTest::newRow("a code that logged in to its own account before is an account's")
            << "A" << QStringList{"login|8|A|A", "login|12|A|C"} << "A";
        QTest::newRow("a code registered with is an account's: it stays")
            << "A" << QStringList{"registration|9|A", "login|12|A|C"} << "A";
        QTest::newRow("registered with after the purchase, before the login: it stays")
            << "A" << QStringList{"registration|11|A", "login|12|A|C"} << "A";
        QTest::newRow("registered with after the login: moved all the same")
            << "A" << QStringList{"login|12|A|B", "registration|13|A"} << "B";
        QTest::newRow("moved once, not again at the account's next login")
            << "A" << QStringList{"login|12|A|B", "login|14|B|C"} << "B";
        QTest::newRow("another code's registration") << "A" << QStringList{"registration|9|D", "login|12|A|C"} << "C";
    }

    void findsTheCodeThatHoldsAPurchase()
    {
        QFETCH(QString, entryCode);
        QFETCH(QStringList, changes);
        QFETCH(QString, holder);
        JournalEntry entry;
        entry.clientCode = entryCode;
        entry.time = kDay0.addDays(10);
        QList<CodeChange> given;
        for (const QString& line : changes) {
            const QStringList f = line.split(u'|');
            const bool login = f[0] == u"login";
            given.append({login ? CodeChange::Kind::Login : CodeChange::Kind::Registration, kDay0.addDays(f[1].toInt()),
                          f[2], login ? f[3] : f[2]});
        }
        QCOMPARE(holdingCode(entry, given), holder);
    }

    // A check matches the entries held by its code: its own, and those a
    // login moved to it, each record once, oldest first across the codes.
    void matchesEntriesOfTheCodesALoginReplaced()
    {
        const QString machine = QStringLiteral("403177077922");
        // Newest first: bought after the login under the account's code; bought
        // under the machine's code by another running client after the login;
        // bought before the login, twice.
        QList<JournalEntry> entries =
            entriesOf({"甲|5|4", QStringLiteral("甲|5|3|%1").arg(machine), QStringLiteral("甲|5|1|%1").arg(machine),
                       QStringLiteral("乙|5|0|%1").arg(machine)});
        const QList<CodeChange> changes = {{CodeChange::Kind::Login, kDay0.addDays(2), machine, kCode}};
        const QList<ListRecord> records = recordsOf({"甲|5%", "乙|5%", "甲|5%"});
        QCOMPARE(matchEntries(entries, records, kCode, changes),
                 (QList<JournalStatusUpdate>{
                     {4, true, 1, 3, {}, false}, {2, true, 1, 1, {}, false}, {1, true, 1, 2, {}, false}}));
        // The machine's code's own list holds only what was bought under it
        // after the login.
        QCOMPARE(matchEntries(entries, recordsOf({"甲|5%"}), machine, changes),
                 (QList<JournalStatusUpdate>{{3, true, 1, 1, {}, false}}));
    }

    // Only what a check changes is written back: the credit, the record an
    // entry matched, or what that record says.
    void keepsOnlyChangedStatuses()
    {
        QList<JournalEntry> entries = entriesOf({"甲|5|5", "乙|5|4", "丙|5|3", "丁|5|2", "戊|5|1", "己|5|0"});
        for (const int i : {0, 1, 4, 5}) {
            entries[i].credited = true;
            entries[i].recordPage = 1;
            entries[i].recordRow = i + 2;
            entries[i].creditedCash = QStringLiteral("0.50");
        }
        entries[1].recordRow = 3;
        const QString cash = QStringLiteral("0.50");
        const QList<JournalStatusUpdate> updates = {
            {6, true, 1, 2, cash, false},  // as it was
            {5, true, 2, 3, cash, false},  // another record
            {4, false, 0, 0, {}, false},   // as it was
            {3, true, 1, 1, cash, false},  // newly credited
            {2, true, 1, 6, cash, true},   // now paid back
            {1, true, 1, 7, {}, false},    // another cash
            {9, false, 0, 0, {}, false},   // an entry not given: written, it may be in the store
        };
        const QList<JournalStatusUpdate> changed = {updates[1], updates[3], updates[4], updates[5], updates[6]};
        QCOMPARE(changedStatuses(entries, updates), changed);
        // Updates in another order than the entries' are compared all the same.
        const QList<JournalStatusUpdate> reversed(updates.rbegin(), updates.rend());
        QCOMPARE(changedStatuses(entries, reversed), QList<JournalStatusUpdate>(changed.rbegin(), changed.rend()));
    }

    void statusByAgeAndCheck_data()
    {
        QTest::addColumn<bool>("credited");
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("status");
        constexpr qint64 day = 24 * 3600;
        QTest::newRow("new") << false << qint64(0) << 15 << "等待记入";
        // These entries have no order date, so their age counts in seconds from the purchase:
        // 1295999 is still waiting, 1296000 is overdue.
        QTest::newRow("a second short of 15 days") << false << 15 * day - 1 << 15 << "等待记入";
        QTest::newRow("15 days") << false << 15 * day << 15 << "逾期未记入";
        QTest::newRow("a year") << false << 365 * day << 15 << "逾期未记入";
        QTest::newRow("credited, a year") << true << 365 * day << 15 << "已记入";
        QTest::newRow("credited, new") << true << qint64(0) << 15 << "已记入";
        QTest::newRow("3 days of 3") << false << 3 * day << 3 << "逾期未记入";
        QTest::newRow("2 days of 3") << false << 2 * day << 3 << "等待记入";
        QTest::newRow("0 days: overdue at once") << false << qint64(0) << 0 << "逾期未记入";
        // A negative age must count as waiting, not as a large one.
        QTest::newRow("time ahead of now (clock set back)") << false << -day << 15 << "等待记入";
    }

    void statusByAgeAndCheck()
    {
        QFETCH(bool, credited);
        QFETCH(qint64, ageSeconds);
        QFETCH(int, days);
        QFETCH(QString, status);
        // In the local time, and in UTC as the store reads times back.
        for (const QDateTime& time : {kDay0, kDay0.toUTC()}) {
            JournalEntry e;
            e.time = time;
            e.credited = credited;
            // `now` has the same time spec as the entry here and is local in the next check; the
            // same instant must give the same status either way.
            QCOMPARE(statusText(statusOf(e, time.addSecs(ageSeconds), days)), status);
            QCOMPARE(statusText(statusOf(e, time.toLocalTime().addSecs(ageSeconds), days)), status);
        }
    }

    // An entry with an order is overdue once its expected day, the order's
    // day plus the days set, has passed in the local time.
    void statusByOrderDate_data()
    {
        QTest::addColumn<int>("daysSinceOrder");
        QTest::addColumn<QString>("status");
        // 15 days since the order plus 15 days set makes the expected day today, which has not
        // passed yet. Without an order, 15 full days are already overdue.
        QTest::newRow("the expected day itself") << 15 << "等待记入";
        QTest::newRow("the day after") << 16 << "逾期未记入";
        QTest::newRow("ordered today") << 0 << "等待记入";
    }
    void statusByOrderDate()
    {
        QFETCH(int, daysSinceOrder);
        QFETCH(QString, status);
        // Given in UTC as the store's times are, though the day that counts is the local one.
        const QDateTime now = QDateTime(QDate(2026, 12, 21), QTime(12, 0)).toUTC();
        JournalEntry e;
        // At 40 days the purchase alone would make the entry overdue, so the waiting rows pass
        // only if the order's day is used.
        e.time = now.addDays(-40);  // the purchase time no longer counts
        // For 16 days this is December 5; 15 days later is December 20, the day before `now`.
        e.orderDate = QDate(2026, 12, 21).addDays(-daysSinceOrder);
        QCOMPARE(statusText(statusOf(e, now, 15)), status);
    }

    // The expected credit day counts from the order's day, else from the
    // purchase's; the days left as the journal shows them.
    void expectedCreditDay_data()
    {
        QTest::addColumn<QDate>("orderDate");
        QTest::addColumn<bool>("credited");
        QTest::addColumn<QDate>("expected");
        QTest::addColumn<QString>("left");
        const QDate purchase(2026, 12, 1);  // today is 2026-12-10
        // December 1 plus 15 days is the 16th, 6 days after the 10th.
        QTest::newRow("from the purchase") << QDate() << false << QDate(2026, 12, 16) << "还剩6天";
        QTest::newRow("from the order") << QDate(2026, 12, 3) << false << QDate(2026, 12, 18) << "还剩8天";
        // November has 30 days, so the 25th plus 15 is December 10.
        QTest::newRow("due today") << QDate(2026, 11, 25) << false << QDate(2026, 12, 10) << "今天";
        QTest::newRow("past") << QDate(2026, 11, 20) << false << QDate(2026, 12, 5) << "已逾期5天";
        // The expected day is still worked out for a credited entry; only the text is empty.
        QTest::newRow("credited: no days left") << QDate() << true << QDate(2026, 12, 16) << "";
    }
    void expectedCreditDay()
    {
        QFETCH(QDate, orderDate);
        QFETCH(bool, credited);
        QFETCH(QDate, expected);
        QFETCH(QString, left);
        JournalEntry e;
        e.orderDate = orderDate;
        e.credited = credited;
        // The purchase day and today are both passed in, so the entry needs no time and the result
        // doesn't depend on the clock.
        const QDate day = expectedCreditDate(e, QDate(2026, 12, 1), 15);
        QCOMPARE(day, expected);
        QCOMPARE(daysLeftText(e, day, QDate(2026, 12, 10)), left);
    }

    void readsMoney_data()
    {
        QTest::addColumn<QString>("text");
        // A fen is a hundredth of a yuan. No row expects a negative amount, so -1 is free to mark
        // a refusal.
        QTest::addColumn<qint64>("fen");  // -1: not money
        QTest::newRow("as shown") << "0.63元" << qint64(63);
        QTest::newRow("as sent") << "12.50" << qint64(1250);
        QTest::newRow("blanks and sign") << " ￥ 12.5 元 " << qint64(1250);
        QTest::newRow("half-width sign") << "¥3" << qint64(300);
        QTest::newRow("whole yuan") << "7" << qint64(700);
        QTest::newRow("no whole part") << ".5元" << qint64(50);
        // Either side of the point may be missing, but not both: "." alone is refused below.
        QTest::newRow("point at the end") << "5." << qint64(500);
        QTest::newRow("third decimal rounds up") << "1.235" << qint64(124);
        // Rounding is done once, from the digits given; going through 1.235 first would wrongly
        // end at 124.
        QTest::newRow("third decimal rounds down") << "1.2349" << qint64(123);
        QTest::newRow("half a fen") << "0.005" << qint64(1);
        QTest::newRow("twelve digits") << "999999999999.99" << qint64(99999999999999);
        // The limit is on the digits before the point: twelve are read, thirteen refused, which
        // keeps the fen far inside qint64.
        QTest::newRow("thirteen digits") << "1000000000000" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("only the unit") << "元" << qint64(-1);
        QTest::newRow("only a point") << "." << qint64(-1);
        QTest::newRow("negative") << "-1.00" << qint64(-1);
        QTest::newRow("thousands separator") << "1，000" << qint64(-1);
        QTest::newRow("two points") << "1.2.3" << qint64(-1);
        QTest::newRow("full-width digits") << "１２" << qint64(-1);
        QTest::newRow("words") << "暂无" << qint64(-1);
    }

    void readsMoney()
    {
        QFETCH(QString, text);
        QFETCH(qint64, fen);
        const std::optional<qint64> read = moneyFen(text);
        QCOMPARE(read.value_or(-1), fen);
        // What was read must survive being written and read again: "1.235" gives 124, written as
        // "1.24", which reads as 124.
        if (read)
            QCOMPARE(moneyFen(yuanText(*read)), read);
    }

    void writesYuan()
    {
        QCOMPARE(yuanText(0), QStringLiteral("0.00"));
        QCOMPARE(yuanText(5), QStringLiteral("0.05"));
        QCOMPARE(yuanText(1234), QStringLiteral("12.34"));
        // The sign stands once, in front; the remainder of -105 by 100 is -5 and must not bring a
        // second one.
        QCOMPARE(yuanText(-105), QStringLiteral("-1.05"));
        // This value has no positive counterpart in qint64, so a plain negation before writing the
        // digits would overflow.
        QCOMPARE(yuanText(std::numeric_limits<qint64>::min()), QStringLiteral("-92233720368547758.08"));
    }

    // Each saving goes to its entry's status as of `now`; one that is not
    // money is counted apart.
    void totalsByStatus()
    {
        const QDateTime now = kDay0.addDays(20);
        QList<JournalEntry> entries;
        const auto add = [&](const QString& saving, bool credited, int daysAgo) {
            JournalEntry e;
            e.saving = saving;
            e.credited = credited;
            // No order date is set, so the status follows from this time unless the entry is
            // credited.
            e.time = now.addDays(-daysAgo);
            entries.append(e);
        };
        add("0.63元", true, 30);
        add("1.37元", true, 1);
        add("2.00元", false, 1);
        add("0.01元", false, 14);
        add("5.50元", false, 15);
        add("4.50", false, 40);
        add("", false, 40);
        add("未知", true, 2);
        // Credited is 63 + 137 = 200, waiting 200 + 1 = 201, overdue 550 + 450 = 1000. The two
        // that are not money, "" and "未知", are counted together whatever their status.
        QCOMPARE(totalsOf(entries, now, 15), (JournalTotals{200, 201, 1000, 2}));
        // With 30 days the 5.50 bought 15 days ago moves from overdue to waiting: 201 + 550 = 751,
        // leaving 450. The credited sum doesn't depend on the days.
        QCOMPARE(totalsOf(entries, now, 30), (JournalTotals{200, 751, 450, 2}));
        QCOMPARE(totalsOf({}, now, 15), JournalTotals{});
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(JournalMatchTest)
#include "tst_journalmatch.moc"
