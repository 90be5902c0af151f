// The journal's regular check as it runs each day, whole: 2 000 entries,
// the 100 pages of the purchased-items list and the withdrawal history read
// on the check's own channel, matched, what changed and what it remembers
// written, the news made; against reading those 101 replies alone through a
// channel, in turns. Then the same with 20 watched items (each with 30
// readings kept), which the check also looks up, steps through the alerts'
// rules and keeps, against those 121 reads alone.
#include "journal/regularcheck.h"
#include "bench/figures.h"
#include "bench/loopserver.h"
#include "channel/servicechannel.h"
#include "journal/journalstore.h"
#include "session/session.h"
#include "tests/support/memorysettingsstore.h"
#include "widgets/errorreport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

using namespace quorrin;

namespace {

constexpr int kEntries = 2000;
constexpr int kPages = 100;
constexpr int kPageSize = 20;
constexpr int kWatched = 20;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QString itemName(int i)
{
    return QStringLiteral("无线蓝牙耳机，降噪版 %1").arg(i);
}

// One page of 20 records for every request, the count saying 100 pages; as
// a withdrawal history it reads as 20 requests and an amount.
std::string listPage()
{
    QString body;
    for (int row = 0; row < kPageSize; ++row)
        body += itemName(row) + QStringLiteral(",%1%,%2.25,1|").arg(row % 20 + 1).arg(row % 30);
    return (body + QString::number(kPages * kPageSize)).toStdString();
}

}  // namespace

int main(int argc, char* argv[])
{
    const bool smoke = takeFlag(argc, argv, "--smoke");
    QCoreApplication app(argc, argv);
    LoopServer server(listPage(), LoopServer::Trickle{0, 0},
                      QStringLiteral("无线蓝牙耳机，降噪版,http://127.0.0.1:8088/go,99.00,5,4.95").toStdString());
    qputenv("QUORRIN_SERVICE_ROOT", QByteArray::fromStdString(server.root()));

    QTemporaryDir dir;
    const QString plainPath = dir.filePath(QStringLiteral("journal.sqlite"));
    const QString watchedPath = dir.filePath(QStringLiteral("watched.sqlite"));
    auto filling = std::make_unique<JournalStore>(plainPath);
    bool failed = !filling->open().usable;
    for (int i = 0; i < kEntries && !failed; ++i) {
        JournalEntry e;
        e.time = QDateTime::fromSecsSinceEpoch(1'780'000'000 + i * 600, Qt::UTC);
        e.itemAddress = QStringLiteral("http://item.taobao.com/item.htm?id=%1").arg(10000 + i);
        e.name = itemName(i % 1500);
        e.price = QStringLiteral("%1.50元").arg(i % 300);
        e.ratio = QStringLiteral("%1%").arg(i % 20 + 1);
        e.saving = QStringLiteral("%1.25元").arg(i % 30);
        e.link = QStringLiteral("http://127.0.0.1:8088/go?item=%1").arg(10000 + i);
        e.clientCode = QStringLiteral("482913650271");
        failed = !filling->add(e);
    }
    // The same entries, and 20 watched items with their history.
    filling.reset();
    failed = failed || !QFile::copy(plainPath, watchedPath);
    JournalStore store(plainPath);
    JournalStore watchedStore(watchedPath);
    failed = failed || !store.open().usable || !watchedStore.open().usable;
    QList<PriceReading> history;
    for (int i = 0; i < kWatched * 30; ++i) {
        PriceReading r;
        r.time = QDateTime::fromSecsSinceEpoch(1'780'000'000 + i * 3600, Qt::UTC);
        r.itemId = QString::number(520000 + i % kWatched);
        r.itemAddress = QStringLiteral("https://item.taobao.com/item.htm?id=") + r.itemId;
        r.name = itemName(i % kWatched);
        r.priceFen = 9900 + (i % 5) * 100;
        r.ratio = QStringLiteral("5");
        r.savingFen = 495;
        history.append(r);
    }
    failed = failed || !watchedStore.addReadings(history);
    for (int i = 0; i < kWatched && !failed; ++i)
        failed = !watchedStore.watch({history[i].itemId,
                                      history[i].itemAddress,
                                      history[i].name,
                                      9000,
                                      false,
                                      {},
                                      history[history.size() - kWatched + i].id});
    MemoryRegistry registry;
    Session session(registry.factory());
    registry.keys[QStringLiteral("\\Software\\mervane")][QStringLiteral("rndcode")].text =
        QStringLiteral("482913650271");
    session.load();
    failed = failed || session.clientCode() != QStringLiteral("482913650271");

    const QString list =
        QString::fromStdString(server.root()) + QStringLiteral("/softconn.aspx?action=getlist&code=482913650271&page=");
    const QString lookup =
        QString::fromStdString(server.root()) + QStringLiteral(
                                                    "/softconn.aspx?action=getshopinfo&urlstr=https://item.taobao.com/"
                                                    "item.htm?id=520000&code=482913650271");
    ServiceChannel reads;
    const auto readAlone = [&](int lookups) {
        const auto start = Clock::now();
        for (int p = 1; p <= kPages + 1 && !failed; ++p)
            failed = !reads.request(p <= kPages ? list + QString::number(p)
                                                : QString::fromStdString(server.root()) +
                                                      QStringLiteral("/softconn.aspx?action=gettxlist&code=1"),
                                    ConnectionForm::OwnConnection);
        for (int i = 0; i < lookups && !failed; ++i)
            failed = !reads.request(lookup, ConnectionForm::OwnConnection);
        return msSince(start);
    };
    const auto runCheck = [&](JournalStore& store) {
        RegularCheck check(store, {[&session] { return session.clientCode(); }, whenNoHandlerRuns},
                           RegularCheck::Timing());
        QEventLoop loop;
        bool through = false;
        QObject::connect(&check, &RegularCheck::checkEnded, &loop, [&](bool ok) {
            through = ok;
            loop.quit();
        });
        const auto start = Clock::now();
        check.start();
        loop.exec();
        const double ms = msSince(start);
        check.stop();
        failed = failed || !through;
        return ms;
    };
    std::vector<double> checks;
    std::vector<double> alone;
    std::vector<double> watchedChecks;
    std::vector<double> watchedAlone;
    const int rounds = smoke ? 2 : 31;
    for (int round = 0; round <= rounds && !failed; ++round) {
        // A day's check: the statuses as the last check left them (the first,
        // unmeasured round finds every credit, as the check's first run
        // does); what changes is the time of the last check.
        failed = !store.setOption(RegularCheck::kLastCheckOption.name, QString()) ||
                 !watchedStore.setOption(RegularCheck::kLastCheckOption.name, QString());
        // Which of the two goes first alternates, so that neither always
        // follows the other.
        double readMs = 0;
        double checkMs = 0;
        double watchedReadMs = 0;
        double watchedCheckMs = 0;
        if (round % 2 == 0) {
            readMs = readAlone(0);
            checkMs = runCheck(store);
            watchedReadMs = readAlone(kWatched);
            watchedCheckMs = runCheck(watchedStore);
        } else {
            checkMs = runCheck(store);
            readMs = readAlone(0);
            watchedCheckMs = runCheck(watchedStore);
            watchedReadMs = readAlone(kWatched);
        }
        if (round > 0) {  // the first of each is unmeasured
            alone.push_back(readMs);
            checks.push_back(checkMs);
            watchedAlone.push_back(watchedReadMs);
            watchedChecks.push_back(watchedCheckMs);
        }
    }
    // Each watched check kept a reading of every watched item.
    const std::optional<QList<PriceReading>> kept = watchedStore.readings();
    failed = failed || !kept || kept->size() != history.size() + kWatched * (rounds + 1);
    if (failed) {
        std::fprintf(stderr, "bench_regularcheck: a round failed\n");
        return 1;
    }
    const double check = median(checks);
    const double reads100 = median(alone);
    printFigure("journal regular check, a day's: 2000 entries, 100 list pages and the history (median, in turns)",
                formatMs(check), "the same 101 reads alone " + formatMs(reads100), check / reads100, "<= 1.2",
                check <= reads100 * 1.2);
    const double watchedCheck = median(watchedChecks);
    const double reads120 = median(watchedAlone);
    printFigure("journal regular check, a day's, with 20 watched items looked up (median, in turns)",
                formatMs(watchedCheck), "the same 121 reads alone " + formatMs(reads120), watchedCheck / reads120,
                "<= 1.2", watchedCheck <= reads120 * 1.2);
    return 0;
}
