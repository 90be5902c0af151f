// The purchase journal's check, the part without its window: 2 000 entries
// read from the store, 100 pages of 20 list records parsed, matched, and the
// statuses written back, against reading those 100 pages alone through the
// channel. Also the store's write of one entry and its read of 10 000, the
// look at a copied text of 10 KB for an item address (the clipboard offer),
// and the savings chart's sums over 10 000 entries; keeping a lookup's price
// as the window does it (the option read, the reading handed to the
// keeper), and the keeper's synced write of it on its own thread.
#include "bench/figures.h"
#include "bench/loopserver.h"
#include "journal/journalmatch.h"
#include "journal/journalstore.h"
#include "journal/lookupkeeper.h"
#include "journal/monthlysavings.h"
#include "protocol/itemaddress.h"
#include "channel/servicechannel.h"
#include "protocol/replies.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

using namespace quorrin;

namespace {

constexpr int kEntries = 2000;
constexpr int kPages = 100;
constexpr int kPageSize = 20;
const QString kCode = QStringLiteral("482913650271");

bool smoke = false;
bool failed = false;
std::map<std::string, std::vector<double>> samples;  // milliseconds, by figure

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QString itemName(int i)
{
    return QStringLiteral("无线蓝牙耳机，降噪版 %1").arg(i);
}

JournalEntry entry(int i)
{
    JournalEntry e;
    e.time = QDateTime::fromSecsSinceEpoch(1'780'000'000 + i * 600, Qt::UTC);
    e.itemAddress = QStringLiteral("http://item.taobao.com/item.htm?id=%1").arg(10000 + i);
    e.name = itemName(i % 1500);  // some bought twice
    e.price = QStringLiteral("%1.50元").arg(i % 300);
    e.ratio = QStringLiteral("%1%").arg(i % 20 + 1);
    e.saving = QStringLiteral("%1.25元").arg(i % 30);
    e.link = QStringLiteral("http://127.0.0.1:8088/go?item=%1&code=%2").arg(10000 + i).arg(kCode);
    e.clientCode = kCode;
    return e;
}

// Page `page` (from 1) of a getlist reply as the service writes it: most
// records are entries' purchases, one in eight is a purchase the journal
// does not know of.
QString listPage(int page)
{
    QString body;
    for (int row = 0; row < kPageSize; ++row) {
        const int i = (page - 1) * kPageSize + row;
        const bool known = i % 8 != 0;
        body += (known ? itemName(i % 1500) : QStringLiteral("别处买的宝贝 %1").arg(i)) + u',' +
                QString::number(i % 20 + 1) + QStringLiteral("%,") + QString::number(i % 30) + QStringLiteral(".25,") +
                (i % 3 ? u'1' : u'0') + u'|';
    }
    return body + QString::number(kPages * kPageSize);
}

// The records of one reply, read by the list page's reader.
void readRecords(const QString& reply, int page, QList<ListRecord>& into)
{
    appendListRecords(protocol::parsePurchasePage(reply, kPageSize), page, into);
}

struct Journal {
    QTemporaryDir dir;
    JournalStore store{dir.filePath(QStringLiteral("journal.sqlite"))};

    explicit Journal(int entries)
    {
        if (!store.open().usable)
            failed = true;
        for (int i = 0; i < entries; ++i) {
            JournalEntry e = entry(i);
            if (!store.add(e))
                failed = true;
        }
    }
};

// The check past its requests: the entries read, the pages' replies parsed,
// matched, the statuses written, each part timed into `parts`. False when
// it goes wrong.
bool check(JournalStore& store, const QStringList& replies, int& credited, std::map<std::string, double>& parts)
{
    auto start = Clock::now();
    const auto lap = [&](const char* part) {
        parts[part] = msSince(start);
        start = Clock::now();
    };
    const std::optional<QList<JournalEntry>> entries = store.entries();
    if (!entries || entries->size() != kEntries)
        return false;
    lap("read the entries");
    QList<ListRecord> records;
    records.reserve(kPages * kPageSize);
    for (int p = 0; p < replies.size(); ++p)
        readRecords(replies[p], p + 1, records);
    lap("parse the pages");
    const QList<JournalStatusUpdate> updates = matchEntries(*entries, records, kCode, {});
    const QList<JournalStatusUpdate> changed = changedStatuses(*entries, updates);
    lap("match");
    credited = 0;
    for (const JournalStatusUpdate& u : updates)
        credited += u.credited ? 1 : 0;
    const bool written = store.setStatuses(changed);
    lap("write the statuses");
    return written;
}

// The 100 pages read through the channel, each on its own connection as the
// list page does; the server gives every page the same 20 records.
bool readPages(ServiceChannel& channel, const QString& address)
{
    for (int p = 1; p <= kPages; ++p) {
        const std::optional<QString> reply =
            channel.request(address + QString::number(p), ConnectionForm::OwnConnection);
        if (!reply || reply->isEmpty())
            return false;
    }
    return true;
}

// The check and the reading of the pages in turns, so that both see the
// same machine.
void checkInTurns(int rounds)
{
    Journal journal(kEntries);
    QStringList replies;
    for (int p = 1; p <= kPages; ++p)
        replies.append(listPage(p));
    LoopServer server(listPage(1).toStdString());
    ServiceChannel channel;
    const QString address =
        QString::fromStdString(server.root()) + QStringLiteral("/softconn.aspx?action=getlist&code=482913650271&page=");
    int credited = 0;
    std::map<std::string, double> parts;
    // One of each first, unmeasured.
    if (!readPages(channel, address) || !check(journal.store, replies, credited, parts)) {
        std::fprintf(stderr, "bench_journal: the check or the pages failed\n");
        failed = true;
        return;
    }
    // Each record of a known item is matched once: 1 750 of the 2 000 records.
    if (credited != kPages * kPageSize * 7 / 8) {
        std::fprintf(stderr, "bench_journal: %d entries credited\n", credited);
        failed = true;
    }
    QList<JournalStatusUpdate> uncredited;
    const std::optional<QList<JournalEntry>> entries = journal.store.entries();
    for (const JournalEntry& e : entries.value_or(QList<JournalEntry>()))
        uncredited.append({e.id, false, 0, 0, {}, false});
    for (int round = 0; round < rounds; ++round) {
        // Every check finds the 1 750 credits anew, as a first check does,
        // so that each writes them all.
        if (!journal.store.setStatuses(uncredited))
            failed = true;
        auto start = Clock::now();
        const bool read = readPages(channel, address);
        samples["pages"].push_back(msSince(start));
        start = Clock::now();
        const bool checked = check(journal.store, replies, credited, parts);
        samples["check"].push_back(msSince(start));
        for (const auto& [part, ms] : parts)
            samples["check: " + part].push_back(ms);
        if (!read || !checked) {
            std::fprintf(stderr, "bench_journal: a round failed\n");
            failed = true;
            return;
        }
    }
}

void addEntry(benchmark::State& state)
{
    Journal journal(0);
    int i = 0;
    std::vector<double>& times = samples["add"];
    times.clear();
    for (auto _ : state) {
        JournalEntry e = entry(i++);
        const auto start = Clock::now();
        const bool added = journal.store.add(e);
        times.push_back(msSince(start));
        if (!added) {
            failed = true;
            state.SkipWithError("the entry was not added");
            return;
        }
    }
}

void readEntries(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Journal journal(count);
    std::vector<double>& times = samples["read"];
    times.clear();
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::optional<QList<JournalEntry>> entries = journal.store.entries();
        times.push_back(msSince(start));
        if (!entries || entries->size() != count) {
            failed = true;
            state.SkipWithError("the entries were not read");
            return;
        }
    }
}

void matchOnly(benchmark::State& state)
{
    QList<JournalEntry> entries;
    for (int i = kEntries - 1; i >= 0; --i) {
        entries.append(entry(i));
        entries.last().id = i + 1;
    }
    QList<ListRecord> records;
    for (int p = 1; p <= kPages; ++p)
        readRecords(listPage(p), p, records);
    for (auto _ : state)
        benchmark::DoNotOptimize(matchEntries(entries, records, kCode, {}));
}

}  // namespace

// A copied text of 10 KB: Chinese and other web addresses, and the item
// address at its very end (the slowest place to find it) or nowhere.
void clipboardLook(int runs)
{
    QString filler;
    while (filler.size() < 10 * 1024)
        filler += QStringLiteral("好评返现 http://x.test/p?id=1&q=2 天猫 ");
    const QString withAddress = filler + QStringLiteral("https://h5.m.taobao.com/awp/core/detail.htm?id=614552287063");
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        const bool found = protocol::itemAddressIn(withAddress).has_value();
        samples["clipboard: found"].push_back(msSince(start));
        start = Clock::now();
        const bool none = !protocol::itemAddressIn(filler).has_value();
        samples["clipboard: none"].push_back(msSince(start));
        failed |= !found || !none;
    }
}

void savingsSums(int runs)
{
    QList<JournalEntry> entries;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 10000; ++i) {
        JournalEntry& e = entries.emplace_back();
        e.time = now.addSecs(-qint64(i) * 3600 * 2);
        e.saving = QStringLiteral("%1.%2元").arg(i % 50).arg(i % 100, 2, 10, QLatin1Char('0'));
        e.credited = i % 3 == 0;
    }
    const QTimeZone zone = QTimeZone::systemTimeZone();
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const YearSavings year = savingsOfLastYear(entries, now, zone);
        samples["savings"].push_back(msSince(start));
        failed |= year.months.size() != 12;
    }
}

// What keeping a lookup adds to the window's thread, as
// JournalFeature::keepReading() does it: the option read, the reading
// handed over; and, for reference, the time until the keeper has written
// it (synced, on its own thread). One at a time, as lookups come.
void keepLookups(int runs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    JournalStore store(path);
    failed |= !store.open().usable;
    LookupKeeper keeper(path);
    int written = 0;
    QObject::connect(&keeper, &LookupKeeper::kept, [&](const QList<PriceReading>& kept) { written += kept.size(); });
    QObject::connect(&keeper, &LookupKeeper::keepFailed, [&] { failed = true; });
    for (int i = 0; i < runs && !failed; ++i) {
        PriceReading r;
        r.time = QDateTime::currentDateTimeUtc();
        r.itemId = QString::number(520813250866 + i % 50);
        r.itemAddress = QStringLiteral("https://item.taobao.com/item.htm?id=") + r.itemId;
        r.name = itemName(i);
        r.priceFen = 19900;
        r.ratio = QStringLiteral("5");
        r.savingFen = 995;
        const auto start = Clock::now();
        if (store.option(kPriceHistoryOption) != QLatin1String("0"))
            keeper.keep(r);
        samples["keep: handed over"].push_back(msSince(start));
        QEventLoop wait;
        QObject::connect(&keeper, &LookupKeeper::kept, &wait, &QEventLoop::quit);
        QTimer::singleShot(10000, &wait, &QEventLoop::quit);
        if (written <= i)
            wait.exec();
        samples["keep: written"].push_back(msSince(start));
        failed |= written != i + 1;
    }
}

int main(int argc, char* argv[])
{
    smoke = takeFlag(argc, argv, "--smoke");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("journal_add_entry", addEntry)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("journal_read_entries", readEntries)
        ->Arg(smoke ? 100 : 10000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("journal_match_2000_against_2000", matchOnly)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    checkInTurns(smoke ? 1 : 15);

    const double pages = median(samples["pages"]);
    const double checked = median(samples["check"]);
    printFigure("journal check of 2000 entries against 100 pages of 20: store and match (median, in turns)",
                formatMs(checked), "reading the 100 pages alone " + formatMs(pages), checked / pages,
                "<= 0.1 (the pages + 10 %)", checked <= pages / 10);
    for (const char* part : {"read the entries", "parse the pages", "match", "write the statuses"})
        printFigure(std::string("journal check, its part: ") + part + " (median)",
                    formatMs(median(samples[std::string("check: ") + part])), "-", 0, "-", true);
    printFigure("journal: one entry added, synced (median)", formatMs(median(samples["add"])), "-", 0, "-", true);
    printFigure("journal: " + std::string(smoke ? "100" : "10000") + " entries read newest first (median)",
                formatMs(median(samples["read"])), "-", 0, "-", true);
    clipboardLook(smoke ? 3 : 200);
    for (const char* which : {"found", "none"})
        printFigure(std::string("clipboard offer: a copied text of 10 KB looked at, item address ") +
                        (which == std::string("found") ? "at its end" : "absent") + " (median)",
                    formatMs(median(samples[std::string("clipboard: ") + which])), "1 ms",
                    median(samples[std::string("clipboard: ") + which]) / 1.0, "<= 1",
                    median(samples[std::string("clipboard: ") + which]) <= 1.0);
    keepLookups(smoke ? 3 : 200);
    const double handedOver = median(samples["keep: handed over"]);
    printFigure("price history: keeping a lookup, on the window's thread (median)", formatMs(handedOver), "1 ms",
                handedOver / 1.0, "<= 1", handedOver <= 1.0);
    printFigure("price history: a lookup kept, until written and synced off the window's thread (median)",
                formatMs(median(samples["keep: written"])), "-", 0, "-", true);
    savingsSums(smoke ? 3 : 50);
    printFigure("savings chart: twelve months' sums of 10000 entries (median)", formatMs(median(samples["savings"])),
                "-", 0, "-", true);
    return failed ? 1 : 0;
}
