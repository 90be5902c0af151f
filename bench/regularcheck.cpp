// The journal's regular check as it runs each day, whole: 2 000 entries,
// the 100 pages of the purchased-items list and the withdrawal history read
// on the check's own channel, matched, what changed and what it remembers
// written, the news made; against reading those 101 replies alone through a
// channel, in turns.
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
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>

using namespace quorrin;

namespace {

constexpr int kEntries = 2000;
constexpr int kPages = 100;
constexpr int kPageSize = 20;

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
    LoopServer server(listPage());
    qputenv("QUORRIN_SERVICE_ROOT", QByteArray::fromStdString(server.root()));

    QTemporaryDir dir;
    JournalStore store(dir.filePath(QStringLiteral("journal.sqlite")));
    bool failed = !store.open().usable;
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
        failed = !store.add(e);
    }
    MemoryRegistry registry;
    Session session(registry.factory());
    registry.keys[QStringLiteral("\\Software\\mervane")][QStringLiteral("rndcode")].text =
        QStringLiteral("482913650271");
    session.load();
    failed = failed || session.clientCode() != QStringLiteral("482913650271");

    const QString list =
        QString::fromStdString(server.root()) + QStringLiteral("/softconn.aspx?action=getlist&code=482913650271&page=");
    ServiceChannel reads;
    const auto readAlone = [&] {
        const auto start = Clock::now();
        for (int p = 1; p <= kPages + 1 && !failed; ++p)
            failed = !reads.request(p <= kPages ? list + QString::number(p)
                                                : QString::fromStdString(server.root()) +
                                                      QStringLiteral("/softconn.aspx?action=gettxlist&code=1"),
                                    ConnectionForm::OwnConnection);
        return msSince(start);
    };
    const auto runCheck = [&] {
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
    const int rounds = smoke ? 2 : 31;
    for (int round = 0; round <= rounds && !failed; ++round) {
        // A day's check: the statuses as the last check left them (the first,
        // unmeasured round finds every credit, as the check's first run
        // does); what changes is the time of the last check.
        failed = !store.setOption(RegularCheck::kLastCheckOption.name, QString());
        // Which of the two goes first alternates, so that neither always
        // follows the other.
        double readMs = 0;
        double checkMs = 0;
        if (round % 2 == 0) {
            readMs = readAlone();
            checkMs = runCheck();
        } else {
            checkMs = runCheck();
            readMs = readAlone();
        }
        if (round > 0) {  // the first of each is unmeasured
            alone.push_back(readMs);
            checks.push_back(checkMs);
        }
    }
    if (failed) {
        std::fprintf(stderr, "bench_regularcheck: a round failed\n");
        return 1;
    }
    const double check = median(checks);
    const double reads100 = median(alone);
    printFigure("journal regular check, a day's: 2000 entries, 100 list pages and the history (median, in turns)",
                formatMs(check), "the same 101 reads alone " + formatMs(reads100), check / reads100, "<= 1.2",
                check <= reads100 * 1.2);
    return 0;
}
