// The offer of an item address copied to the clipboard: off by default and
// then sending nothing and making no journal; switched on in the journal's
// window (or kept on from an earlier run); each address offered once, and
// nothing sent until the offer is taken, which looks the item up.
#include "journal/journalstore.h"
#include "journalui/journalwindow.h"
#include "tests/pages/pagetest.h"
#include "tests/support/datafolder.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

using namespace quorrin;
using namespace quorrin::pagetest;

namespace {

const QString kShared = QStringLiteral(
    "【淘宝】夏季纯棉短袖T恤 https://h5.m.taobao.com/awp/core/detail.htm?id=614552287063 复制这条信息，打开手机淘宝");
const QString kDesktop = QStringLiteral("https://item.taobao.com/item.htm?id=614552287063");

void copy(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

}  // namespace

class ClipboardOfferTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> data;
    std::unique_ptr<WindowFixture> f;

    QWidget* bar() const { return control<QWidget>(f->window.get(), "ClipboardBar"); }
    bool shown() const { return !bar()->isHidden(); }
    QString barText() const { return control<QLabel>(f->window.get(), "ClipboardText")->text(); }

    void switchOn()
    {
        clickLink(control<ClickLabel>(f->window.get(), "lbljournal"));
        auto* journal = f->window->findChild<JournalWindow*>(QStringLiteral("frmjournal"));
        auto* option = control<QCheckBox>(journal, "ClipboardOption");
        QVERIFY(!option->isChecked());
        option->click();
        QVERIFY(option->isChecked());
        journal->close();
    }

    std::optional<QString> storedOption() const
    {
        JournalStore store(JournalStore::defaultPath());
        if (!store.open().usable)
            return std::nullopt;
        return store.option(kClipboardOfferOption);
    }

private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Quorrin")); }
    void init()
    {
        data = std::make_unique<QTemporaryDir>();
        setDataFolder(data->path());
        f = std::make_unique<WindowFixture>();
        copy(QString());
    }
    void cleanup()
    {
        f.reset();
        data.reset();
        QVERIFY(noWindowsLeft());
    }

    // Off by default: a copied address is not looked at, nothing is sent,
    // and no journal file is made for the question.
    void offByDefault()
    {
        copy(kShared);
        copy(kDesktop);
        QCoreApplication::processEvents();
        QVERIFY(!shown());
        QVERIFY(f->service.requests().isEmpty());
        QVERIFY(!QFileInfo::exists(JournalStore::defaultPath()));
        QVERIFY(f->boxes.boxes.isEmpty());
    }

    // Switched on: the address of a shared text is offered in its desktop
    // form, nothing is sent until the offer is taken, and taking it looks
    // the item up as the button does. The same address is not offered
    // again, whatever text brings it; another address is.
    void offersEachAddressOnce()
    {
        switchOn();
        QCOMPARE(storedOption(), std::optional<QString>(QStringLiteral("1")));
        f->ui->tabs->setCurrentIndex(3);

        copy(kShared);
        QTRY_VERIFY(shown());
        QVERIFY(barText().startsWith(QStringLiteral("剪贴板中有宝贝地址：")));
        QCOMPARE(control<QLabel>(f->window.get(), "ClipboardText")->toolTip(), kDesktop);
        QVERIFY(f->service.requests().isEmpty());
        QCOMPARE(f->ui->addressEdit->text(), QString());

        f->service.enqueue(FakeService::ok("T恤,http://shop.test/l,39.00,5,1.95"));
        control<QPushButton>(f->window.get(), "ClipboardLookup")->click();
        QVERIFY(!shown());
        QCOMPARE(f->ui->tabs->currentIndex(), 0);
        QCOMPARE(f->ui->addressEdit->text(), kDesktop);
        QCOMPARE(targets(f->service),
                 QList<QByteArray>{"/softconn.aspx?action=getshopinfo&urlstr=" + kDesktop.toLatin1() +
                                   "&code=" + f->ui->session().clientCode().toLatin1()});
        QCOMPARE(f->ui->nameValue->text(), QStringLiteral("T恤"));

        // Offered once: not again, in this text or another.
        copy(QStringLiteral("再看看 ") + kDesktop);
        copy(kShared);
        copy(QStringLiteral("no address here ?id=1"));
        QCoreApplication::processEvents();
        QVERIFY(!shown());

        // Another address is; dismissing it sends nothing.
        copy(QStringLiteral("http://a.m.taobao.com/i42.htm"));
        QTRY_VERIFY(shown());
        QCOMPARE(control<QLabel>(f->window.get(), "ClipboardText")->toolTip(),
                 QStringLiteral("https://item.taobao.com/item.htm?id=42"));
        control<QPushButton>(f->window.get(), "ClipboardDismiss")->click();
        QVERIFY(!shown());
        QCOMPARE(f->service.requests().size(), 1);
        QVERIFY(f->boxes.boxes.isEmpty());
    }

    // Only news is offered: not the address in the address field, nor one a
    // lookup of this run sent; an offer on show goes once its address is
    // pasted into the field.
    void offersOnlyNews()
    {
        switchOn();
        const QString typed = QStringLiteral("http://item.taobao.com/item.htm?id=10004&ns=1");
        f->ui->addressEdit->setFocus();
        QTest::keyClicks(f->ui->addressEdit, typed);
        copy(typed);
        QCoreApplication::processEvents();
        QVERIFY(!shown());

        // Looked up, then the field cleared: still no news.
        f->service.enqueue(FakeService::ok("n,http://shop.test/l,1,2,3"));
        f->ui->lookupButton->click();
        QCOMPARE(f->service.requests().size(), 1);
        f->ui->addressEdit->selectAll();
        QTest::keyClick(f->ui->addressEdit, Qt::Key_Delete);
        QCOMPARE(f->ui->addressEdit->text(), QString());
        copy(QStringLiteral("看看这个 ") + typed);
        QCoreApplication::processEvents();
        QVERIFY(!shown());

        // News while the field is empty; pasted there, the offer goes.
        copy(kShared);
        QTRY_VERIFY(shown());
        QTest::keyClick(f->ui->addressEdit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f->ui->addressEdit->text(), kShared);
        QVERIFY(!shown());
        copy(kDesktop);
        QCoreApplication::processEvents();
        QVERIFY(!shown());
        QCOMPARE(f->service.requests().size(), 1);
    }

    // A text any Quorrin copied carries its mark beside the text: a claim's
    // details copied here, or by a second running Quorrin, are not offered,
    // though they hold an item address; the same text without the mark is.
    void textsOfAQuorrinAreNotOffered()
    {
        JournalEntry old;
        old.time = QDateTime::currentDateTimeUtc().addDays(-20);
        old.itemAddress = QStringLiteral("http://item.taobao.com/item.htm?id=77");
        old.name = QStringLiteral("旧宝贝");
        old.ratio = QStringLiteral("5%");
        old.saving = QStringLiteral("1.00元");
        old.clientCode = f->ui->session().clientCode();
        {
            JournalStore store(JournalStore::defaultPath());
            QVERIFY(store.open().usable);
            QVERIFY(store.add(old));
        }
        switchOn();
        clickLink(control<ClickLabel>(f->window.get(), "lbljournal"));
        auto* journal = f->window->findChild<JournalWindow*>(QStringLiteral("frmjournal"));
        auto* list = control<QTreeView>(journal, "JournalList");
        list->setCurrentIndex(list->model()->index(0, 0));
        control<QPushButton>(journal, "ClaimButton")->click();
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        QVERIFY(copied->text().contains(old.itemAddress));
        QVERIFY(copied->hasFormat(QStringLiteral("application/x-quorrin-copied")));
        journal->close();
        QCoreApplication::processEvents();
        QVERIFY(!shown());

        // As a second Quorrin puts its claim on the clipboard.
        const QString claim = copied->text().replace(QStringLiteral("id=77"), QStringLiteral("id=78"));
        auto* other = new QMimeData;
        other->setText(claim);
        other->setData(QStringLiteral("application/x-quorrin-copied"), "1");
        QGuiApplication::clipboard()->setMimeData(other);
        QCoreApplication::processEvents();
        QVERIFY(!shown());
        copy(claim);
        QTRY_VERIFY(shown());
        QCOMPARE(control<QLabel>(f->window.get(), "ClipboardText")->toolTip(),
                 QStringLiteral("http://item.taobao.com/item.htm?id=78"));
    }

    // A long address is elided in the middle, within the room the buttons
    // leave, and keeps the item's id and what follows it.
    void longAddressKeepsItsId()
    {
        switchOn();
        f->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        const QString address = QStringLiteral(
            "http://item.taobao.com/item.htm?spm=a1z10.3-c-s.w4002-14393218361.9.4a2b3c4d5e6f7a8b"
            "&id=10004&ns=1");
        copy(address);
        QTRY_VERIFY(shown());
        auto* text = control<QLabel>(f->window.get(), "ClipboardText");
        const QString shownText = text->text();
        QVERIFY2(shownText.startsWith(QStringLiteral("剪贴板中有宝贝地址：http://item.")), qPrintable(shownText));
        QVERIFY2(shownText.endsWith(QStringLiteral("…&id=10004&ns=1")), qPrintable(shownText));
        QVERIFY2(text->fontMetrics().horizontalAdvance(shownText) <= text->contentsRect().width(),
                 qPrintable(QStringLiteral("%1 > %2")
                                .arg(text->fontMetrics().horizontalAdvance(shownText))
                                .arg(text->contentsRect().width())));
        // The buttons beside it are whole.
        for (const char* name : {"ClipboardLookup", "ClipboardDismiss", "ClipboardTurnOff"}) {
            auto* button = control<QPushButton>(f->window.get(), name);
            QVERIFY(button->width() >= button->sizeHint().width());
            QVERIFY(bar()->rect().contains(button->geometry()));
        }
        QCOMPARE(text->toolTip(), address);
        QCOMPARE(bar()->accessibleName(), QStringLiteral("剪贴板中有宝贝地址：") + address);
        f->window->close();
    }

    // The option is kept in the journal: a window of a later run offers at
    // once. "不再提示" turns it off there, and the journal window says so.
    void keptOnAndTurnedOff()
    {
        {
            JournalStore store(JournalStore::defaultPath());
            QVERIFY(store.open().usable);
            QVERIFY(store.setOption(kClipboardOfferOption, QStringLiteral("1")));
        }
        copy(QStringLiteral("http://item.taobao.com/item.htm?spm=a&id=7"));
        QTRY_VERIFY(shown());
        QCOMPARE(control<QLabel>(f->window.get(), "ClipboardText")->toolTip(),
                 QStringLiteral("http://item.taobao.com/item.htm?spm=a&id=7"));

        control<QPushButton>(f->window.get(), "ClipboardTurnOff")->click();
        QVERIFY(!shown());
        QCOMPARE(storedOption(), std::optional<QString>(QStringLiteral("0")));
        copy(QStringLiteral("http://a.m.taobao.com/i8.htm"));
        QCoreApplication::processEvents();
        QVERIFY(!shown());
        clickLink(control<ClickLabel>(f->window.get(), "lbljournal"));
        auto* journal = f->window->findChild<JournalWindow*>(QStringLiteral("frmjournal"));
        QVERIFY(!control<QCheckBox>(journal, "ClipboardOption")->isChecked());
        journal->close();
        QVERIFY(f->service.requests().isEmpty());
        QVERIFY(f->boxes.boxes.isEmpty());
    }

    // Taken while a lookup waits for its reply, the offer stays, and the
    // address being looked up is not replaced.
    void takenDuringALookup()
    {
        switchOn();
        FakeService::Reply held = FakeService::ok("n,L,1,2,3");
        held.hold = true;
        f->service.enqueue(held);
        f->service.onRequest = [&](const QByteArray&) {
            QTimer::singleShot(0, f->window.get(), [&] {
                copy(kShared);
                QCoreApplication::processEvents();
                control<QPushButton>(f->window.get(), "ClipboardLookup")->click();
                f->service.release();
            });
        };
        f->ui->addressEdit->setText(QStringLiteral("http://item.taobao.com/item.htm?id=1"));
        f->ui->lookupButton->click();
        QCOMPARE(f->service.requests().size(), 1);
        QCOMPARE(f->ui->addressEdit->text(), QStringLiteral("http://item.taobao.com/item.htm?id=1"));
        QVERIFY(shown());
    }
};

QTEST_MAIN(ClipboardOfferTest)
#include "tst_clipboardoffer.moc"
