// Renders every page of the main window, and both dialogs, to PNG files in
// the folder given, for eyes to check against the layout.
#include "account/logindialog.h"
#include "account/registrationdialog.h"
#include "journalui/clipboardoffer.h"
#include "app/mainwindow.h"
#include "journalui/regularchecknotice.h"
#include "journalui/orderdialog.h"
#include "app/skin.h"
#include "journal/journalstore.h"
#include "widgets/controls.h"
#include "tests/support/memorysettingsstore.h"
#include "widgets/messageboxes.h"
#include "widgets/translations.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTreeView>
#include <QDialog>
#include <QMessageBox>
#include <QDateTime>
#include <QEventLoop>
#include <QLabel>
#include <QScreen>
#include <QToolTip>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace quorrin;

namespace {
// Boxes are not part of the pictures: a page whose load finds no service
// would otherwise wait for a click on its failure message.
class NoBoxes final : public MessageBoxes {
public:
    void show(QWidget*, const QString&, const QString&, BoxIcon) override {}
    bool showAddress(QWidget*, const QString&, const QString&, const QString&, bool) override { return false; }
    bool ask(QWidget*, const QString&, const QString&) override { return false; }
};
}  // namespace

void keepDemoPurchases()
{
    quorrin::JournalStore store(quorrin::JournalStore::defaultPath());
    store.open();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Items of the service's demo catalogue as shipped (quorrin-service demo),
    // as its lookup shows them.
    const struct {
        const char* item;
        const char16_t* name;
        const char* price;
        const char* ratio;
        const char* saving;
        int daysAgo;
    } demo[] = {{"10001", u"纯棉短袖T恤 男款", "12.50元", "5%", "0.63元", 20},
                {"10003", u"无线蓝牙耳机，降噪版", "199.00元", "12.5%", "24.88元", 12},
                {"10002", u"不锈钢保温杯 500毫升", "68.80元", "8%", "5.50元", 2}};
    QList<qint64> ids;
    for (const auto& d : demo) {
        quorrin::JournalEntry e;
        e.time = now.addDays(-d.daysAgo);
        e.itemAddress = QStringLiteral("http://item.taobao.com/item.htm?id=") + QLatin1String(d.item);
        e.name = QString::fromUtf16(d.name);
        e.price = QString::fromUtf8(d.price);
        e.ratio = QString::fromUtf8(d.ratio);
        e.saving = QString::fromUtf8(d.saving);
        e.link = QStringLiteral("http://127.0.0.1:8088/go?item=") + QLatin1String(d.item);
        e.clientCode = QStringLiteral("403177077922");
        store.add(e);
        ids.append(e.id);
    }
    // The second is credited, with less than was shown; the first waits
    // past 15 days, the third is new.
    QList<quorrin::JournalStatusUpdate> statuses = {{ids[1], true, 1, 1, QStringLiteral("19.90"), false}};
    // The first two with their orders, as the user gave them.
    store.setOrder(ids[0], QStringLiteral("3201458866012345678"), now.addDays(-20).toLocalTime().date());
    store.setOrder(ids[1], QStringLiteral("3198872201456789012"), now.addDays(-13).toLocalTime().date());
    // Older purchases, mostly credited, for the chart of the year.
    const struct {
        int daysAgo;
        const char* saving;
        bool credited;
    } older[] = {{35, "3.20元", true},  {48, "1.15元", true},   {70, "6.40元", true},  {95, "2.50元", false},
                 {130, "4.80元", true}, {160, "0.90元", true},  {210, "7.35元", true}, {250, "2.10元", true},
                 {290, "5.00元", true}, {320, "1.60元", false}, {345, "3.75元", true}};
    for (const auto& o : older) {
        quorrin::JournalEntry e;
        e.time = now.addDays(-o.daysAgo);
        e.itemAddress = QStringLiteral("http://item.taobao.com/item.htm?id=10002");
        e.name = QStringLiteral("宝贝 %1").arg(o.daysAgo);
        e.price = QStringLiteral("100.00元");
        e.ratio = QStringLiteral("5%");
        e.saving = QString::fromUtf8(o.saving);
        e.link = QStringLiteral("http://127.0.0.1:8088/go?item=10002");
        e.clientCode = QStringLiteral("403177077922");
        // Credited some two weeks after the purchase, as the marketplace
        // settles: the expected days of the newer ones come from these.
        e.credited = o.credited;
        if (o.credited)
            e.creditedTime = e.time.addDays(10 + o.daysAgo % 9);
        store.add(e);
        if (o.credited)
            statuses.append({e.id, true, 1, 2, e.saving.chopped(1), o.daysAgo > 100});
    }
    store.setStatuses(statuses);

    // The price history of the demo items, as the user's lookups found
    // them over the last weeks (days without a lookup between), the cup
    // watched with a target.
    const struct {
        const char* item;
        const char16_t* name;
        qint64 savingFen;
        QList<QPair<int, qint64>> prices;  // days ago, price in fen
    } looked[] = {
        {"10002",
         u"不锈钢保温杯 500毫升",
         550,
         {{26, 6880},
          {25, 6880},
          {24, 6980},
          {19, 6880},
          {18, 6780},
          {17, 6680},
          {10, 6680},
          {9, 6490},
          {3, 6380},
          {2, 6380},
          {1, 6380}}},
        {"10001", u"纯棉短袖T恤 男款", 63, {{22, 1250}, {21, 1250}, {14, 1190}, {6, 1250}}},
        {"10003", u"无线蓝牙耳机，降噪版", 2488, {{13, 19900}, {12, 19900}}},
    };
    QList<quorrin::PriceReading> readings;
    for (const auto& l : looked)
        for (const auto& [daysAgo, price] : l.prices) {
            quorrin::PriceReading r;
            r.time = now.addDays(-daysAgo).addSecs(-3600 * (daysAgo % 5));
            r.itemId = QLatin1String(l.item);
            r.itemAddress = QStringLiteral("http://item.taobao.com/item.htm?id=") + QLatin1String(l.item);
            r.name = QString::fromUtf16(l.name);
            r.priceFen = price;
            r.ratio = QStringLiteral("8");
            r.savingFen = l.savingFen;
            readings.append(r);
        }
    store.addReadings(readings);
    store.watch({QStringLiteral("10002"),
                 QStringLiteral("http://item.taobao.com/item.htm?id=10002"),
                 QString::fromUtf16(u"不锈钢保温杯 500毫升"),
                 5800,
                 false,
                 {},
                 readings[10].id});
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorrin"));
    quorrin::installQtTranslations();
    quorrin::applySkin(app);
    if (argc < 2) {
        std::fprintf(stderr, "usage: quorrin-screenshot FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    NoBoxes boxes;
    setMessageBoxes(&boxes);
    // A scratch journal with a purchase of each status.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    keepDemoPurchases();
    // A copy of the demonstration journal for the Windows pictures
    // (scripts/windows-screenshot), which show it under Wine.
    const QString keepAt = qEnvironmentVariable("QUORRIN_SCREENSHOT_KEEP_JOURNAL");
    if (!keepAt.isEmpty() && !QFile::copy(quorrin::JournalStore::defaultPath(), keepAt)) {
        std::fprintf(stderr, "quorrin-screenshot: cannot copy the journal to %s\n", qPrintable(keepAt));
        return 1;
    }
    // A scratch store: pictures never touch the user's settings.
    MemoryRegistry registry;
    quorrin::MainWindow window(registry.factory());
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    window.show();
    const char* names[] = {"page1-lookup", "page2-purchases", "page3-withdrawals", "page4-search"};
    bool ok = true;
    for (int page = 0; page < 4; ++page) {
        tabs->setCurrentIndex(page);
        QApplication::processEvents();
        ok &= window.grab().save(folder + QStringLiteral("/%1.png").arg(QLatin1String(names[page])));
    }
    // The offer of a copied item address, over the banner.
    tabs->setCurrentIndex(0);
    window.findChild<quorrin::ClipboardOffer*>(QStringLiteral("ClipboardBar"))
        ->offer(QStringLiteral("https://item.taobao.com/item.htm?id=614552287063"));
    QApplication::processEvents();
    ok &= window.grab().save(folder + QStringLiteral("/clipboard-offer.png"));
    window.findChild<quorrin::ClipboardOffer*>(QStringLiteral("ClipboardBar"))->hide();
    quorrin::LoginDialog login(window.session(), window.channel(), &window);
    login.show();
    QApplication::processEvents();
    ok &= login.grab().save(folder + QStringLiteral("/dialog-login.png"));
    quorrin::RegistrationDialog reg(window.session(), window.channel(), &window);
    reg.show();
    QApplication::processEvents();
    ok &= reg.grab().save(folder + QStringLiteral("/dialog-reg.png"));
    reg.close();
    emit window.findChild<quorrin::ClickLabel*>(QStringLiteral("lbljournal"))->clicked();
    auto* journal = window.findChild<QWidget*>(QStringLiteral("frmjournal"));
    QApplication::processEvents();
    ok &= journal && journal->grab().save(folder + QStringLiteral("/journal.png"));
    // A box as the program shows one (its button is Qt's, in Chinese), and
    // the box that offers an address to copy.
    QMessageBox box(QMessageBox::Warning, quorrin::texts::kPromptCaption,
                    QStringLiteral("网络连接失败，请检查网络连接是否正常。"), QMessageBox::Ok, &window);
    box.show();
    QApplication::processEvents();
    ok &= box.grab().save(folder + QStringLiteral("/message-box.png"));
    box.hide();
    QDialog copyBox(&window);
    quorrin::buildAddressBox(copyBox, QStringLiteral("无法打开浏览器。请复制下面的地址，粘贴到浏览器的地址栏中打开："),
                             quorrin::texts::kPromptCaption,
                             QStringLiteral("http://s.click.taobao.com/t?e=m%3D2%26s%3DbPqCwRkbU6wcQipKwQzePOeEDrYVVa64"
                                            "K7Vc7tFgwiHjf2vlNIV67s7ZhU1mKNUdUMCgUGtNeXWj4iPbKOCCQWN4fLlnpKcqL4Z7e8b"
                                            "%26pvid%3D10_1.2.3.4_321_1700000000000&id=10004&ns=1"),
                             true);
    copyBox.show();
    QApplication::processEvents();
    ok &= copyBox.grab().save(folder + QStringLiteral("/message-box-copy.png"));
    copyBox.hide();
    if (!journal)
        return 1;

    // The order of the third purchase, from a pasted confirmation with two
    // orders in it: the dialog asks which.
    auto* list = journal->findChild<QTreeView*>(QStringLiteral("JournalList"));
    list->setCurrentIndex(list->model()->index(0, 0));
    quorrin::JournalEntry third;
    third.name = list->model()->index(0, 1).data().toString();
    quorrin::OrderDialog order(third, QDate::currentDate(), journal);
    order.show();
    QGuiApplication::clipboard()->setText(
        QStringLiteral("订单号：3203390012345678901 成交时间：%1 10:23:45\n订单号：3203390012345678955")
            .arg(QDate::currentDate().addDays(-2).toString(QStringLiteral("yyyy-MM-dd"))));
    order.findChild<QPushButton*>(QStringLiteral("OrderPasteButton"))->click();
    QApplication::processEvents();
    ok &= order.grab().save(folder + QStringLiteral("/journal-order.png"));
    order.close();

    // The price history, the watched cup selected.
    journal->findChild<QTabWidget*>(QStringLiteral("JournalTabs"))->setCurrentIndex(1);
    auto* prices = journal->findChild<QTreeView*>(QStringLiteral("PriceList"));
    for (int row = 0; row < prices->model()->rowCount(); ++row)
        if (prices->model()->index(row, 0).data().toString().startsWith(u'不'))
            prices->setCurrentIndex(prices->model()->index(row, 0));
    QApplication::processEvents();
    ok &= journal->grab().save(folder + QStringLiteral("/journal-prices.png"));
    journal->close();

    // The regular check's news in the strip, as a desktop without a tray
    // shows it (the virtual display has none).
    quorrin::RegularCheckNotice notice(window.findChild<quorrin::ClickLabel*>(QStringLiteral("lbljournal")));
    notice.showStatus(QStringLiteral("12.50"), QDateTime::currentDateTimeUtc());
    notice.tell(QStringLiteral("已记入：无线蓝牙耳机 降噪版，返款9.95元"));
    QApplication::processEvents();
    ok &= window.grab().save(folder + QStringLiteral("/journal-notice.png"));

    // A price alert, told as the regular check tells: the notice's tooltip
    // over the strip, taken from the screen since a tooltip is a window of
    // its own.
    notice.tell(
        QStringLiteral("降价提醒：不锈钢保温杯 500毫升 到手价57.90元，已达到目标价58.00元，"
                       "低于历史最低58.30元"));
    QApplication::processEvents();
    auto* told = window.findChild<quorrin::ClickLabel*>(QStringLiteral("lblnotice"));
    if (told) {
        // A label in a tooltip's own window and colours, where the tooltip
        // comes up (the virtual display has no pointer to hover with).
        QLabel tip(told->toolTip(), nullptr, Qt::ToolTip);
        tip.setPalette(QToolTip::palette());
        tip.setFont(QToolTip::font());
        tip.setMargin(3);
        tip.setFrameStyle(QFrame::Box);
        tip.adjustSize();
        tip.move(told->mapToGlobal(QPoint(told->width() / 2, -tip.height() - 4)));
        tip.show();
        // The window comes up on the next turns of the event loop.
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
        const QRect frame = window.frameGeometry().united(tip.frameGeometry());
        ok &= window.screen()
                  ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                  .save(folder + QStringLiteral("/journal-alert.png"));
    }
    return ok ? 0 : 1;
}
