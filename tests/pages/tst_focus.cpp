// The keyboard focus around the main window's buttons, driven as a user
// drives them: a mouse click on the real window, then Enter. A busy button
// has the focus again when its busy state ends, and Enter works the focused
// button as it does in a dialog.
#include "tests/pages/pagetest.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace quorrin;
using namespace quorrin::pagetest;

class FocusTest final : public PageTest {
    Q_OBJECT

private:
    void showActive()
    {
        f->window->show();
        f->window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f->window.get()));
    }

    // What the buttons do that can be seen: requests, boxes, addresses
    // handed to the browser.
    qsizetype effects() const
    {
        return f->service.requests().size() + f->boxes.boxes.size() + f->browser.opened.size();
    }

private slots:
    // The lookup after a mouse click on it, whatever its outcome: the focus
    // is back on 看看能省多少钱 (not on the next control, the home page's
    // link), and Enter looks the item up again.
    void lookupKeepsTheFocus_data()
    {
        QTest::addColumn<QByteArray>("reply");  // empty: status 500
        QTest::newRow("details") << QByteArray("n,L,1,2,3");
        QTest::newRow("no rebate") << QByteArray("");
        QTest::newRow("failed") << QByteArray();
        QTest::newRow("short reply") << QByteArray("n,L");
    }
    void lookupKeepsTheFocus()
    {
        QFETCH(QByteArray, reply);
        showActive();
        auto& w = *f->ui;
        for (int i = 0; i < 2; ++i)
            f->service.enqueue(reply.isNull() ? serverError() : FakeService::ok(reply));
        w.addressEdit->setText(QStringLiteral("http://item.taobao.com/item.htm?id=42"));
        QTest::mouseClick(w.lookupButton, Qt::LeftButton);
        QCOMPARE(f->service.requests().size(), 1);
        QVERIFY(w.lookupButton->isEnabled());
        QCOMPARE(QApplication::focusWidget(), w.lookupButton);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(f->service.requests().size(), 2);
        QCOMPARE(QApplication::focusWidget(), w.lookupButton);
        QVERIFY(f->browser.opened.isEmpty());
    }

    // A focus the user puts elsewhere during the wait stays there.
    void focusMovedDuringTheWaitStays()
    {
        showActive();
        auto& w = *f->ui;
        f->service.enqueue(FakeService::ok("n,L,1,2,3"));
        f->service.onRequest = [&w](const QByteArray&) { QTest::mouseClick(w.addressEdit, Qt::LeftButton); };
        w.addressEdit->setText(QStringLiteral("http://item.taobao.com/item.htm?id=42"));
        QTest::mouseClick(w.lookupButton, Qt::LeftButton);
        f->service.onRequest = nullptr;
        QCOMPARE(f->service.requests().size(), 1);
        QCOMPARE(QApplication::focusWidget(), w.addressEdit);
    }

    // A lookup started from the address field leaves the focus there.
    void lookupFromTheAddressField()
    {
        showActive();
        auto& w = *f->ui;
        f->service.enqueue(FakeService::ok("n,L,1,2,3"));
        QTest::mouseClick(w.addressEdit, Qt::LeftButton);
        QTest::keyClicks(w.addressEdit, QStringLiteral("http://item.taobao.com/item.htm?id=42"));
        QTest::keyClick(w.addressEdit, Qt::Key_Return);
        QCOMPARE(f->service.requests().size(), 1);
        QCOMPARE(QApplication::focusWidget(), w.addressEdit);
    }

    // Enter works whichever button has the focus after a mouse click, as a
    // dialog's buttons do: the second time does what the click did.
    void enterWorksTheFocusedButton_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::newRow("withdrawal history refresh") << 2 << "btnrefresh2" << int(Qt::Key_Return);
        QTest::newRow("withdrawal, no account") << 2 << "Button2" << int(Qt::Key_Return);
        QTest::newRow("purchase list refresh, keypad Enter") << 1 << "btnrefresh" << int(Qt::Key_Enter);
        QTest::newRow("search") << 3 << "Button5" << int(Qt::Key_Return);
        QTest::newRow("mall search") << 3 << "Button6" << int(Qt::Key_Enter);
    }
    void enterWorksTheFocusedButton()
    {
        QFETCH(int, page);
        QFETCH(QString, button);
        QFETCH(int, key);
        showActive();
        auto& w = *f->ui;
        // The list pages load when first selected.
        for (int i = 0; i < 3; ++i)
            f->service.enqueue(FakeService::ok(page == 1 ? "1" : "0"));
        w.tabs->setCurrentIndex(page);
        const qsizetype before = effects();
        auto* target = control<QPushButton>(f->window.get(), qPrintable(button));
        QTest::mouseClick(target, Qt::LeftButton);
        const qsizetype clicked = effects() - before;
        QVERIFY(clicked > 0);
        QCOMPARE(QApplication::focusWidget(), target);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(effects() - before, 2 * clicked);
        QCOMPARE(QApplication::focusWidget(), target);
    }
};

QTEST_MAIN(FocusTest)
#include "tst_focus.moc"
