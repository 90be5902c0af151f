// The item rebate lookup against the fake service: the address check, the
// request on the wire, every shape of reply, the busy state during the wait,
// and the purchase link.
#include "tests/features/pagetest.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace pagetest;

namespace {
// Captions of Button1 at rest and during a lookup. The tests compare them to see that the button
// has come back from its busy state.
const QString kIdle = QStringLiteral("看看能省多少钱");
const QString kBusy = QStringLiteral("正在取宝贝详细，请稍等…");
const QString kItem = QStringLiteral("http://item.taobao.com/item.htm?id=42");
}  // namespace

// The tests drive the window through the fixture f, which holds the fake service, the window, and
// the recorders for message boxes and opened links. Rows such as "failed first" expect blank
// labels and no link, so they rely on a window that no earlier row has used.
class TestLookup final : public PageTest {
    Q_OBJECT

private:
    // One lookup of `address` answered by `reply`.
    void lookUp(const QString& address, FakeService::Reply reply)
    {
        // The reply must be queued before the click, because the click sends the request and comes
        // back only when the lookup is over. That is why callers can check the labels right after
        // lookUp.
        f->service.enqueue(std::move(reply));
        f->window->bburl->setText(address);
        f->window->Button1->click();
    }

private slots:
    // The check is a plain search for "?id=", with case respected, and not a parse of the address.
    // So "not an address ?id=" passes, while "?ID=42" and "&id=42" are refused.
    void addressCheck_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("marketplace item") << kItem << true;
        QTest::newRow("marker anywhere") << QStringLiteral("not an address ?id=") << true;
        QTest::newRow("capitals") << QStringLiteral("http://item.taobao.com/item.htm?ID=42") << false;
        QTest::newRow("after an ampersand") << QStringLiteral("http://item.taobao.com/item.htm?a=1&id=42") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void addressCheck()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        lookUp(address, FakeService::ok("n,L,1,2,3"));
        if (accepted) {
            QCOMPARE(f->service.requests().size(), 1);
            QVERIFY(f->boxes.boxes.isEmpty());
        } else {
            // A refused address must not reach the service at all; the reply queued by lookUp
            // stays unused.
            QCOMPARE(f->service.requests().size(), 0);
            QCOMPARE(shownBoxes(f->boxes),
                     QStringList{QStringLiteral("Form1|宝贝地址错误|您粘贴的淘宝宝贝地址不正确！|warning")});
            // The queued reply would have put "n" here, so an empty label shows that nothing was
            // filled in.
            QCOMPARE(f->window->lblname->text(), QString());
        }
        QVERIFY(f->window->Button1->isEnabled());
        QCOMPARE(f->window->Button1->text(), kIdle);
    }

    // The item address goes in as typed, after "&urlstr=", in the system
    // code page; "#" and blanks are escaped so the client code still arrives.
    void requestOnTheWire_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("urlstr");
        // The "&" of the item's own query is not escaped, so "spm=a" travels like a parameter of
        // the request.
        QTest::newRow("own query") << QStringLiteral("http://item.taobao.com/item.htm?id=42&spm=a")
                                   << QByteArray("http://item.taobao.com/item.htm?id=42&spm=a");
        // The two characters go out as the GBK bytes CA D6 and BB FA, neither as UTF-8 nor as
        // percent escapes.
        QTest::newRow("Chinese") << QStringLiteral("http://x.test/?id=1&q=手机")
                                 << QByteArray("http://x.test/?id=1&q=\xCA\xD6\xBB\xFA");
        // A leading blank is sent as %20 and not trimmed. A bare "#" would start a fragment, and
        // everything after it, the code included, would be cut from the request.
        QTest::newRow("blank and hash") << QStringLiteral(" http://x.test/?id=1#top")
                                        << QByteArray("%20http://x.test/?id=1%23top");
    }
    void requestOnTheWire()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, urlstr);
        lookUp(address, FakeService::ok("n,L,1,2,3"));
        // The whole target is compared, so the order of the parameters counts too, with the code
        // last.
        QCOMPARE(targets(f->service), QList<QByteArray>{"/softconn.aspx?action=getshopinfo&urlstr=" + urlstr +
                                                        "&code=" + f->window->rndcode.toLatin1()});
    }

    // Each reply after an optional earlier lookup: what the labels, the
    // link and Button3 show, and which box appeared.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("earlier");  // empty: no earlier lookup
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("labels");  // name, price, ratio, saving
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("linkButton");
        QTest::addColumn<QStringList>("boxes");

        // Fills the window with values that differ from those of the later replies, so a label
        // left over from this lookup can be told from a new one.
        const QByteArray earlier = "e,E,9,8,7";
        const QStringList earlierLabels = {"e", QStringLiteral("9元"), "8%", QStringLiteral("7元")};
        const QStringList network = {networkFailureBox()};
        const QStringList notEligible = {
            appBox(QStringLiteral("该宝贝不支持返款"),
                   QStringLiteral("该宝贝不支持返款，您可选择其它带消保的宝贝或淘宝商城宝贝"))};

        // The fields are name, link, price, ratio and saving, in that order. The link has no label
        // of its own, so the four labels show fields 1, 3, 4 and 5, the last three with their unit
        // added.
        QTest::newRow("five fields") << QByteArray() << QByteArray("n,L,12.50,5,0.63") << false
                                     << QStringList{"n", QStringLiteral("12.50元"), "5%", QStringLiteral("0.63元")}
                                     << "L" << true << QStringList();
        // A sixth field is ignored.
        QTest::newRow("six fields") << QByteArray() << QByteArray("n,L,1,2,3,4") << false
                                    << QStringList{"n", QStringLiteral("1元"), "2%", QStringLiteral("3元")} << "L"
                                    << true << QStringList();
        // Only the number of fields counts, not what they hold: five empty ones are a success, the
        // units stand alone, and Button3 is enabled with an empty link.
        QTest::newRow("four commas") << QByteArray() << QByteArray(",,,,") << false
                                     << QStringList{"", QStringLiteral("元"), "%", QStringLiteral("元")} << "" << true
                                     << QStringList();
        QTest::newRow("replaces earlier")
            << earlier << QByteArray("n,L,1,2,3") << false
            << QStringList{"n", QStringLiteral("1元"), "2%", QStringLiteral("3元")} << "L" << true << QStringList();
        // Fields take effect one by one until one is missing. With "n,L,1" the name, link and
        // price are new, the ratio and saving still come from the earlier item, and the failure
        // box follows.
        QTest::newRow("three fields after a lookup")
            << earlier << QByteArray("n,L,1") << false
            << QStringList{"n", QStringLiteral("1元"), "8%", QStringLiteral("7元")} << "L" << true << network;
        // Button3 is enabled only after all five fields, so it stays off here although the link is
        // already "L". In the row above it is on only because the earlier lookup enabled it.
        QTest::newRow("three fields first")
            << QByteArray() << QByteArray("n,L,1") << false << QStringList{"n", QStringLiteral("1元"), "", ""} << "L"
            << false << network;
        QTest::newRow("one field") << earlier << QByteArray("n") << false
                                   << QStringList{"n", QStringLiteral("9元"), "8%", QStringLiteral("7元")} << "E"
                                   << true << network;
        // "0" has no special meaning; it is a reply with one field, which becomes the name.
        QTest::newRow("zero") << QByteArray() << QByteArray("0") << false << QStringList{"0", "", "", ""} << "" << false
                              << network;
        // An empty reply means the item is not eligible. It has its own box, and labels, link and
        // button keep what the earlier lookup left.
        QTest::newRow("empty after a lookup")
            << earlier << QByteArray() << false << earlierLabels << "E" << true << notEligible;
        QTest::newRow("empty first") << QByteArray() << QByteArray() << false << QStringList{"", "", "", ""} << ""
                                     << false << notEligible;
        // Bytes that are not UTF-8 decode to an empty text, so this ends like an empty reply and
        // not like a network failure.
        QTest::newRow("not UTF-8") << QByteArray() << QByteArray("\xC4\xE3") << false << QStringList{"", "", "", ""}
                                   << "" << false << notEligible;
        // The reply is empty here as well, but the request itself failed, and that decides for the
        // network box.
        QTest::newRow("failed first") << QByteArray() << QByteArray() << true << QStringList{"", "", "", ""} << ""
                                      << false << network;
        QTest::newRow("failed after a lookup")
            << earlier << QByteArray() << true << earlierLabels << "E" << true << network;
        QTest::newRow("markup is plain text")
            << QByteArray() << QByteArray("<b>x</b>,L,<img src=a>,2,3") << false
            << QStringList{"<b>x</b>", QStringLiteral("<img src=a>元"), "2%", QStringLiteral("3元")} << "L" << true
            << QStringList();
        QTest::newRow("Chinese name") << QByteArray() << QByteArray("\xE6\x89\x8B\xE6\x9C\xBA,L,1,2,3") << false
                                      << QStringList{QStringLiteral("手机"), QStringLiteral("1元"), "2%",
                                                     QStringLiteral("3元")}
                                      << "L" << true << QStringList();
    }
    void replies()
    {
        QFETCH(QByteArray, earlier);
        QFETCH(QByteArray, reply);
        QFETCH(bool, fails);
        QFETCH(QStringList, labels);
        QFETCH(QString, link);
        QFETCH(bool, linkButton);
        QFETCH(QStringList, boxes);

        TForm1& w = *f->window;
        if (!earlier.isEmpty()) {
            lookUp(kItem, FakeService::ok(earlier));
            // The earlier lookup must not have shown a box, or it would be counted among those of
            // the lookup under test.
            QVERIFY(f->boxes.boxes.isEmpty());
        }
        lookUp(kItem, fails ? serverError() : FakeService::ok(reply));

        QCOMPARE(shownBoxes(f->boxes), boxes);
        const QStringList shown = {w.lblname->text(), w.lblprice->text(), w.lblf->text(), w.lbls->text()};
        QCOMPARE(shown, labels);
        // The texts come from the service. With automatic format detection a label would render
        // "<b>x</b>" as bold instead of showing it as written.
        for (const QLabel* label : {w.lblname, w.lblprice, w.lblf, w.lbls})
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(w.bblink, link);
        QCOMPARE(w.Button3->isEnabled(), linkButton);
        QVERIFY(w.Button1->isEnabled());
        QCOMPARE(w.Button1->text(), kIdle);
    }

    // While the reply waits: Button1 is disabled with its busy caption, the
    // earlier item's link still opens, and another handler's request fails
    // at once while the lookup goes on.
    void duringTheWait()
    {
        TForm1& w = *f->window;
        lookUp(kItem, FakeService::ok("e,http://shop.test/e,9,8,7"));

        FakeService::Reply held = FakeService::ok("n,http://shop.test/n,1,2,3");
        // The service keeps this reply back until release() is called, which keeps the lookup
        // waiting.
        held.hold = true;
        bool enabled = true;
        QString caption;
        // Set only after the first lookup, so it acts on the second request alone.
        f->service.onRequest = [&](const QByteArray&) {
            // The timer puts the clicks into the event loop that runs while the lookup waits,
            // outside the service's own callback. The captured locals are still alive then,
            // because lookUp has not returned.
            QTimer::singleShot(0, &w, [&] {
                // State and caption are copied now, since Button1 is back to normal by the time
                // lookUp returns.
                enabled = w.Button1->isEnabled();
                caption = w.Button1->text();
                w.Button3->click();
                w.btnrefresh->click();
                // Has to come last: it ends the wait, and the clicks before it are meant to fall
                // within it.
                f->service.release();
            });
        };
        lookUp(kItem, held);

        QVERIFY(!enabled);
        QCOMPARE(caption, kBusy);
        // The held reply names another link, so this address shows that Button3 used the earlier
        // item's link during the wait.
        QCOMPARE(f->browser.opened, QList<QString>{QStringLiteral("http://shop.test/e")});
        // The single box comes from the refresh; the lookup itself ends without one.
        QCOMPARE(shownBoxes(f->boxes), QStringList{networkFailureBox()});
        QCOMPARE(f->service.requests().size(), 2);  // the refresh never reached the service
        QCOMPARE(w.lblname->text(), QStringLiteral("n"));
        QCOMPARE(w.bblink, QStringLiteral("http://shop.test/n"));
        QVERIFY(w.Button1->isEnabled());
        QCOMPARE(w.Button1->text(), kIdle);
    }

    // The link comes over plain HTTP: only an http or https address is
    // handed to the browser.
    void purchaseLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("http") << QStringLiteral("http://s.click.taobao.com/t?e=1&p=2") << true;
        QTest::newRow("https") << QStringLiteral("https://s.click.taobao.com/t?e=1") << true;
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("program") << QStringLiteral("C:\\Windows\\system32\\calc.exe") << false;
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void purchaseLink()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        // The link is placed in a comma-separated record, so a row's link must not contain a
        // comma, or the fields after it would shift.
        lookUp(kItem, FakeService::ok("n," + link.toUtf8() + ",1,2,3"));
        // The lookup accepts whatever link comes and enables the button; the scheme is checked
        // only on the click.
        QVERIFY(f->window->Button3->isEnabled());
        f->window->Button3->click();
        // The second click shows that opening a link does not use it up: an accepted link is
        // opened twice.
        f->window->Button3->click();
        const QList<QString> expected = opened ? QList<QString>{link, link} : QList<QString>();
        QCOMPARE(f->browser.opened, expected);
        // A refused link stays stored unchanged, and the refusal is silent: no box appears.
        QCOMPARE(f->window->bblink, link);
        QVERIFY(f->boxes.boxes.isEmpty());
    }
};

QTEST_MAIN(TestLookup)
#include "test_lookup.moc"
