// The main window: a purchase list of many records parsed and shown, and the
// longest stall of the window's event loop while a 1 MiB reply trickles in.
#include "app/mainwindow.h"
#include "journal/journalstore.h"
#include "widgets/controls.h"
#include "pages/purchasespage.h"
#include "bench/figures.h"
#include "bench/loopserver.h"
#include "tests/support/memorysettingsstore.h"
#include "channel/servicechannel.h"
#include "tests/support/recorders.h"

#include <QApplication>
#include <QDateTime>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

using namespace quorrin;

namespace {

bool smoke = false;
bool failed = false;
std::map<long, std::vector<double>> listSamples;  // ms per load, by record count
std::map<long, std::vector<double>> fetchSamples;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A getlist reply of `records` records, as the reference service writes them.
std::string purchaseList(long records)
{
    std::string body;
    for (long i = 0; i < records; ++i)
        body += "无线蓝牙耳机，降噪版 " + std::to_string(i) + ",12.50%," + std::to_string(i % 300) + ".75," +
                (i % 3 ? "1" : "0") + "|";
    return body + std::to_string(records);
}

// A shown main window whose service is `server`, on the purchases page.
struct Window {
    MemoryRegistry registry;
    BoxRecorder boxes;  // a failure's message box is recorded, never shown modally
    std::unique_ptr<quorrin::MainWindow> form;
    quorrin::PurchasesPage* page = nullptr;
    QTreeWidget* list = nullptr;

    QByteArray root;

    explicit Window(const LoopServer& server) : root(QByteArray::fromStdString(server.root()))
    {
        useService();
        form = std::make_unique<quorrin::MainWindow>(registry.factory());
        page = form->findChild<quorrin::PurchasesPage*>(QStringLiteral("TabSheet2"));
        list = form->findChild<QTreeWidget*>(QStringLiteral("ListView1"));
        form->show();
        // Switch pages without the tab-change handler, which would load the list.
        auto* tabs = form->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        tabs->blockSignals(true);
        tabs->setCurrentIndex(1);
        tabs->blockSignals(false);
        QApplication::processEvents();
    }

    // The service's address is read from the environment at each request.
    void useService() const { qputenv("QUORRIN_SERVICE_ROOT", root); }
};

// One load of the list as the page's refresh does it, timed from the call to
// the end of a synchronous repaint (the tree's item layout and paint); the
// old list is cleared first, outside the time. False when the list shown is
// not the reply's.
bool timedLoad(Window& window, long records, double& ms)
{
    window.useService();
    window.list->clear();
    const auto start = Clock::now();
    window.page->refresh();
    window.form->repaint();
    ms = msSince(start);
    return window.list->topLevelItemCount() == records && window.page->recordCount() == records &&
           window.boxes.boxes.isEmpty();
}

void purchaseListLoad(benchmark::State& state)
{
    const long records = state.range(0);
    LoopServer server(purchaseList(records));
    Window window(server);
    double ms = 0;
    timedLoad(window, records, ms);
    std::vector<double>& times = listSamples[records];
    times.clear();
    for (auto _ : state) {
        const bool same = timedLoad(window, records, ms);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        if (!same) {
            failed = true;
            state.SkipWithError("the list is not the reply's");
            return;
        }
    }
}

// The figures of the two larger lists: their loads in turns (one of the
// larger, then ten of the smaller, each round), so that both see the same
// machine and their ratio does not drift with its load.
void listsInTurns(long smaller, long larger, int rounds)
{
    LoopServer smallServer(purchaseList(smaller));
    LoopServer largeServer(purchaseList(larger));
    Window smallWindow(smallServer);
    Window largeWindow(largeServer);
    std::vector<double>& smallTimes = listSamples[smaller];
    std::vector<double>& largeTimes = listSamples[larger];
    smallTimes.clear();
    largeTimes.clear();
    double ms = 0;
    timedLoad(smallWindow, smaller, ms);
    timedLoad(largeWindow, larger, ms);
    for (int round = 0; round < rounds; ++round) {
        bool same = timedLoad(largeWindow, larger, ms);
        largeTimes.push_back(ms);
        for (int i = 0; i < 10 && same; ++i) {
            same = timedLoad(smallWindow, smaller, ms);
            smallTimes.push_back(ms);
        }
        if (!same) {
            std::fprintf(stderr, "bench_window: a list in turns is not the reply's\n");
            failed = true;
            return;
        }
    }
}

// The same reply fetched alone, to tell the transfer from the parse and show.
void purchaseListFetch(benchmark::State& state)
{
    const long records = state.range(0);
    LoopServer server(purchaseList(records));
    ServiceChannel channel;
    const QString address = QString::fromStdString(server.root()) +
                            QStringLiteral("/softconn.aspx?action=getlist&code=482913650271&page=1");
    channel.request(address, ConnectionForm::OwnConnection);
    std::vector<double>& times = fetchSamples[records];
    times.clear();
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::optional<QString> reply = channel.request(address, ConnectionForm::OwnConnection);
        times.push_back(msSince(start));
        if (!reply || reply->isEmpty()) {
            failed = true;
            state.SkipWithError("no reply");
            return;
        }
    }
}

// The longest time between two turns of the window's event loop, taken by a
// 1 ms timer, from the request's start to its return, over `runs` requests.
double longestStall(int runs, std::size_t bytes, LoopServer::Trickle trickle)
{
    std::string body(bytes, 'x');
    for (std::size_t i = 0; i < body.size(); i += 64)
        body[i] = '|';
    LoopServer server(body, trickle);
    Window window(server);
    const QString address = QString::fromStdString(server.root()) +
                            QStringLiteral("/softconn.aspx?action=getlist&code=482913650271&page=1");
    double longest = 0;
    for (int run = 0; run < runs; ++run) {
        Clock::time_point last = Clock::now();
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        ticker.start(1);
        const std::optional<QString> reply = window.form->channel().request(address, ConnectionForm::OwnConnection);
        longest = std::max(longest, msSince(last));
        if (!reply || reply->size() != static_cast<qsizetype>(bytes)) {
            std::fprintf(stderr, "bench_window: the trickled reply did not arrive whole\n");
            failed = true;
        }
    }
    return longest;
}

}  // namespace

// The purchase journal's window with `entries` entries and `lookups`
// lookups in its price history: from the click on its link to the end of
// its first synchronous paint, the entries and the price history read from
// the store included. A fresh window each time, on a journal made once.
std::vector<double> journalWindowShows(int entries, int lookups, int rounds)
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    {
        quorrin::JournalStore store(quorrin::JournalStore::defaultPath());
        store.open();
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
        for (int i = 0; i < entries; ++i) {
            quorrin::JournalEntry e;
            e.time = start.addSecs(i * 60);
            e.itemAddress = QStringLiteral("http://item.taobao.com/item.htm?id=%1").arg(10000 + i);
            e.name = QStringLiteral("无线蓝牙耳机，降噪版 %1").arg(i);
            e.price = QStringLiteral("199.00元");
            e.ratio = QStringLiteral("5%");
            e.saving = QStringLiteral("9.95元");
            e.link = QStringLiteral("http://127.0.0.1:8088/go?item=%1").arg(i);
            e.clientCode = QStringLiteral("482913650271");
            store.add(e);
        }
        // As many lookups kept in the price history: 500 items, 20 each.
        QList<quorrin::PriceReading> readings;
        for (int i = 0; i < lookups; ++i) {
            quorrin::PriceReading r;
            r.time = start.addSecs(i * 250);
            r.itemId = QString::number(520000 + i % 500);
            r.itemAddress = QStringLiteral("https://item.taobao.com/item.htm?id=") + r.itemId;
            r.name = QStringLiteral("不锈钢保温杯 %1").arg(i % 500);
            r.priceFen = 6880 - (i % 7) * 100;
            r.ratio = QStringLiteral("8");
            r.savingFen = 550;
            readings.append(r);
        }
        store.addReadings(readings);
    }
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        MemoryRegistry registry;
        BoxRecorder boxes;
        quorrin::MainWindow window(registry.factory());
        auto* link = window.findChild<quorrin::ClickLabel*>(QStringLiteral("lbljournal"));
        const auto start = Clock::now();
        emit link->clicked();
        QWidget* journal = window.findChild<QWidget*>(QStringLiteral("frmjournal"));
        if (!journal) {
            failed = true;
            break;
        }
        journal->repaint();
        times.push_back(msSince(start));
        const auto* list = journal->findChild<QTreeView*>(QStringLiteral("JournalList"));
        const auto* prices = journal->findChild<QTreeView*>(QStringLiteral("PriceList"));
        if (!list || list->model()->rowCount() != entries || !prices ||
            prices->model()->rowCount() != std::min(lookups, 500) || !boxes.boxes.isEmpty()) {
            std::fprintf(stderr, "bench_window: the journal window does not show its entries\n");
            failed = true;
            break;
        }
        journal->close();
    }
    qunsetenv("XDG_DATA_HOME");
    return times;
}

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    smoke = takeFlag(argc, argv, "--smoke");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    const std::vector<long> sizes = smoke ? std::vector<long>{10, 100, 1000} : std::vector<long>{1000, 10000, 100000};
    for (const long n : sizes)
        benchmark::RegisterBenchmark("purchase_list_load", purchaseListLoad)
            ->Arg(n)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    for (const long n : sizes)
        benchmark::RegisterBenchmark("purchase_list_fetch_only", purchaseListFetch)
            ->Arg(n)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    listsInTurns(sizes[1], sizes[2], smoke ? 1 : 7);

    // 1 MiB in 4 KiB pieces, 0.5 ms apart: about a quarter of a second.
    const double stall = longestStall(smoke ? 1 : 5, smoke ? 64 * 1024 : 1024 * 1024, {4096, 500});

    for (const long n : sizes) {
        const double ms = median(listSamples[n]);
        const std::string fetch = "fetch alone " + formatMs(median(fetchSamples[n]));
        if (n == sizes[1]) {
            printFigure("purchase list of " + std::to_string(n) + ": parse and show (median, in turns)", formatMs(ms),
                        fetch, ms / 30, "<= 1 (30 ms)", ms <= 30);
        } else if (n > sizes[1]) {
            const double ratio = ms / median(listSamples[sizes[1]]);
            printFigure("purchase list of " + std::to_string(n) + ": parse and show (median, in turns)", formatMs(ms),
                        fetch + "; vs " + std::to_string(sizes[1]), ratio, "<= 12", ratio <= 12);
        } else {
            printFigure("purchase list of " + std::to_string(n) + ": parse and show (median)", formatMs(ms), fetch, 0,
                        "-", true);
        }
    }
    printFigure("longest event-loop stall, 1 MiB trickling in", formatMs(stall), "target 16 ms", stall / 16,
                "<= 1 (16 ms)", stall <= 16);
    const int journalEntries = smoke ? 100 : 10000;
    const double journal = median(journalWindowShows(journalEntries, journalEntries, smoke ? 1 : 7));
    printFigure("purchase journal window with " + std::to_string(journalEntries) + " entries and " +
                    std::to_string(journalEntries) + " lookups kept: shown (median)",
                formatMs(journal), "target 100 ms", journal / 100, "<= 1 (100 ms)", journal <= 100);
    return failed ? 1 : 0;
}
