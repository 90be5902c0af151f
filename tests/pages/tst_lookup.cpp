// The item rebate lookup against the fake service: the address check, the
// request on the wire, every shape of reply, the busy state during the wait,
// and the purchase link.
#include "tests/pages/pagetest.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace quorrin;
using namespace quorrin::pagetest;

namespace {
// The caption that each finished lookup must bring back. Tests compare against it after success,
// failure and refusal alike, so a path that leaves the busy caption behind is caught.
const QString kIdle = QStringLiteral("看看能省多少钱");
const QString kBusy = QStringLiteral("正在取宝贝详细，请稍等…");
const QString kItem = QStringLiteral("http://item.taobao.com/item.htm?id=42");
}  // namespace

// Drives the real form through its widgets and reads the outcome from the same widgets, the fake
// service, the recorded boxes and the recorded browser calls. The tests check results directly
// after a click: the click returns only when the lookup is over, with the event loop running
// meanwhile. Exact request and box counts rest on `f` starting out empty for every data row.
class LookupTest final : public PageTest {
    Q_OBJECT

private:
    // One lookup of `address` answered by `reply`.
    void lookUp(const QString& address, FakeService::Reply reply)
    {
        // The reply has to be queued before the click, because the whole lookup, reply included,
        // runs inside click().
        f->service.enqueue(std::move(reply));
        f->ui->addressEdit->setText(address);
        f->ui->lookupButton->click();
    }

private slots:
    // An address passes when it holds a lower-case "id=" directly after "?" or "&" and ahead of
    // any "#". The rows move that marker around, and vary what surrounds it, to pin down each side
    // of the rule.
    void addressCheck_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("marketplace item") << kItem << true;
        // The text need not be a URL at all: the marker alone is enough, even with no value after
        // it.
        QTest::newRow("marker anywhere") << QStringLiteral("not an address ?id=") << true;
        QTest::newRow("capitals") << QStringLiteral("http://item.taobao.com/item.htm?ID=42") << false;
        QTest::newRow("after another parameter")
            << QStringLiteral("https://item.taobao.com/item.htm?spm=a1z10.1-c.w4004.1&id=42") << true;
        QTest::newRow("among others") << QStringLiteral("http://detail.tmall.com/item.htm?a=1&id=42&b=2") << true;
        // Blanks, tabs and line ends around a pasted address must not lead to a refusal, since
        // copying often brings them along.
        QTest::newRow("pasted with blanks and a line break")
            << QStringLiteral("  \t") + kItem + QStringLiteral("\r\n") << true;
        // U+3000 is the blank that Chinese input methods type; it counts as a blank like the ASCII
        // ones.
        QTest::newRow("full-width blank before") << QStringLiteral("\u3000") + kItem << true;
        // "&itemid=42" contains "id=42", but the character before "id" is "m" and not "?" or "&".
        // A plain search for "id=" would wrongly accept this row.
        QTest::newRow("only a longer name") << QStringLiteral("http://item.taobao.com/item.htm?a=1&itemid=42") << false;
        QTest::newRow("only in the path") << QStringLiteral("http://item.taobao.com/id=42/item.htm") << false;
        // Here "&id=" is present letter for letter, but behind the "#", where it is no longer part
        // of the query.
        QTest::newRow("only in the fragment") << QStringLiteral("http://item.taobao.com/item.htm?a=1#&id=42") << false;
        // The text holds a link, but the link has neither an id parameter nor an item number in a
        // known form, so there is nothing to ask the service about.
        QTest::newRow("shared text with an unknown link")
            << QStringLiteral("【淘宝】https://m.tb.cn/h.5Xy8?tk=abc 复制这条信息") << false;
        QTest::newRow("blanks only") << QStringLiteral(" \n ") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void addressCheck()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        // A good reply is queued for refused rows too. A request count of 0 and an empty name
        // label then show that the check itself stopped the lookup, not the lack of an answer.
        lookUp(address, FakeService::ok("n,L,1,2,3"));
        if (accepted) {
            QCOMPARE(f->service.requests().size(), 1);
            QVERIFY(f->boxes.boxes.isEmpty());
        } else {
            QCOMPARE(f->service.requests().size(), 0);
            QCOMPARE(shownBoxes(f->boxes),
                     QStringList{QStringLiteral("Form1|宝贝地址错误|您粘贴的淘宝宝贝地址不正确！|warning")});
            QCOMPARE(f->ui->nameValue->text(), QString());
        }
        // Checked for both outcomes: a refusal must leave the button as usable as a finished
        // lookup does.
        QVERIFY(f->ui->lookupButton->isEnabled());
        QCOMPARE(f->ui->lookupButton->text(), kIdle);
    }

    // The item address goes in as typed, after "&urlstr=", in the system
    // code page; "#" and blanks are escaped so the client code still arrives.
    void requestOnTheWire_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QByteArray>("urlstr");
        // The "&" inside the address stays unescaped, so the expected bytes after "&urlstr=" are
        // the address exactly as typed.
        QTest::newRow("own query") << QStringLiteral("http://item.taobao.com/item.htm?id=42&spm=a")
                                   << QByteArray("http://item.taobao.com/item.htm?id=42&spm=a");
        // In GBK the two characters are CA D6 and BB FA. They are expected as raw bytes, not
        // percent-escaped and not as UTF-8.
        QTest::newRow("Chinese") << QStringLiteral("http://x.test/?id=1&q=手机")
                                 << QByteArray("http://x.test/?id=1&q=\xCA\xD6\xBB\xFA");
        QTest::newRow("blank and hash") << QStringLiteral("http://x.test/?id=1 2#top")
                                        << QByteArray("http://x.test/?id=1%202%23top");
        QTest::newRow("pasted with blanks around")
            << QStringLiteral(" \r\nhttp://x.test/?spm=1&id=2\n\t ") << QByteArray("http://x.test/?spm=1&id=2");
        // A desktop address goes as typed, its scheme and every parameter
        // kept; a mobile page's address goes as the desktop address, and a
        // shared text as the address it holds.
        QTest::newRow("mall, scheme and parameters kept")
            << QStringLiteral("http://detail.tmall.com/item.htm?id=123&spm=abc")
            << QByteArray("http://detail.tmall.com/item.htm?id=123&spm=abc");
        // Only the blank and the "#" change, to %20 and %23; "?", "&" and "=" stay as they are.
        QTest::newRow("desktop, a blank and a fragment")
            << QStringLiteral("http://item.taobao.com/item.htm?id=123&a=b c#frag")
            << QByteArray("http://item.taobao.com/item.htm?id=123&a=b%20c%23frag");
        // The address is cut out of the surrounding text at the blanks, and both of its parameters
        // survive because it is already a desktop address.
        QTest::newRow("shared desktop address")
            << QStringLiteral("【淘宝】短袖 https://item.taobao.com/item.htm?id=88&sku=1 点击链接，再选择浏览器打开")
            << QByteArray("https://item.taobao.com/item.htm?id=88&sku=1");
        // Only the id is carried over to the desktop form: 61455 stays, "spm=a" is dropped.
        QTest::newRow("mobile page") << QStringLiteral("https://h5.m.taobao.com/awp/core/detail.htm?spm=a&id=61455")
                                     << QByteArray("https://item.taobao.com/item.htm?id=61455");
        // This link has no "id=" at all. The number comes from the path, "i61455.htm", so such a
        // text passes the address check without the marker that addressCheck() looks at.
        QTest::newRow("shared text")
            << QStringLiteral("【淘宝】纯棉T恤 https://a.m.taobao.com/i61455.htm 复制这条信息，打开手机淘宝")
            << QByteArray("https://item.taobao.com/item.htm?id=61455");
    }
    void requestOnTheWire()
    {
        QFETCH(QString, address);
        QFETCH(QByteArray, urlstr);
        lookUp(address, FakeService::ok("n,L,1,2,3"));
        // The complete target is compared, so a change in the order of the parameters or an extra
        // one fails too. The client code is read from the session rather than written out here.
        QCOMPARE(targets(f->service), QList<QByteArray>{"/softconn.aspx?action=getshopinfo&urlstr=" + urlstr +
                                                        "&code=" + f->ui->session().clientCode().toLatin1()});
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

        // A lookup clears the earlier item's details before it asks, so no
        // other item's rebate or link is left beside the new address.
        const QByteArray earlier = "e,E,9,8,7";
        // The same four empty labels as in the rows without an earlier lookup, named apart to show
        // that here they were filled before and had to be emptied.
        const QStringList cleared = {"", "", "", ""};
        const QStringList network = {networkFailureBox()};
        const QStringList notEligible = {
            appBox(QStringLiteral("该宝贝不支持返款"),
                   QStringLiteral("该宝贝不支持返款，您可选择其它带消保的宝贝或淘宝商城宝贝"))};

        // The reply's order is name, link, price, ratio, saving, while the labels leave out the
        // link: "n,L,12.50,5,0.63" gives "n", "12.50元", "5%" and "0.63元", with "L" kept for the
        // button. Numbers are shown as sent, with only the unit added.
        QTest::newRow("five fields") << QByteArray() << QByteArray("n,L,12.50,5,0.63") << false
                                     << QStringList{"n", QStringLiteral("12.50元"), "5%", QStringLiteral("0.63元")}
                                     << "L" << true << QStringList();
        QTest::newRow("six fields") << QByteArray() << QByteArray("n,L,1,2,3,4") << false
                                    << QStringList{"n", QStringLiteral("1元"), "2%", QStringLiteral("3元")} << "L"
                                    << true << QStringList();
        // Four commas make five fields, all empty, and that is a complete reply: the units stand
        // alone, no box appears and the link button is enabled even with an empty link. Compare
        // the empty reply below, which has no fields to show.
        QTest::newRow("four commas") << QByteArray() << QByteArray(",,,,") << false
                                     << QStringList{"", QStringLiteral("元"), "%", QStringLiteral("元")} << "" << true
                                     << QStringList();
        QTest::newRow("replaces earlier")
            << earlier << QByteArray("n,L,1,2,3") << false
            << QStringList{"n", QStringLiteral("1元"), "2%", QStringLiteral("3元")} << "L" << true << QStringList();
        // Fields are shown one after another until one is missing. Name, link and price are
        // therefore already in place when the network box appears, but the link button stays off
        // because the reply was not complete.
        QTest::newRow("three fields after a lookup")
            << earlier << QByteArray("n,L,1") << false << QStringList{"n", QStringLiteral("1元"), "", ""} << "L"
            << false << network;
        QTest::newRow("three fields first")
            << QByteArray() << QByteArray("n,L,1") << false << QStringList{"n", QStringLiteral("1元"), "", ""} << "L"
            << false << network;
        QTest::newRow("one field") << earlier << QByteArray("n") << false << QStringList{"n", "", "", ""} << "" << false
                                   << network;
        // "0" has no special meaning; it is a one-field reply whose name is "0".
        QTest::newRow("zero") << QByteArray() << QByteArray("0") << false << QStringList{"0", "", "", ""} << "" << false
                              << network;
        // An empty body is an answer, not a failure: it means the item has no rebate and gets its
        // own box instead of the network one.
        QTest::newRow("empty after a lookup")
            << earlier << QByteArray() << false << cleared << "" << false << notEligible;
        QTest::newRow("empty first") << QByteArray() << QByteArray() << false << QStringList{"", "", "", ""} << ""
                                     << false << notEligible;
        // C4 opens a two-byte UTF-8 sequence, but E3 cannot continue it. The reply is then treated
        // as an empty one, not as a single field with replacement characters.
        QTest::newRow("not UTF-8") << QByteArray() << QByteArray("\xC4\xE3") << false << QStringList{"", "", "", ""}
                                   << "" << false << notEligible;
        QTest::newRow("failed first") << QByteArray() << QByteArray() << true << QStringList{"", "", "", ""} << ""
                                      << false << network;
        QTest::newRow("failed after a lookup") << earlier << QByteArray() << true << cleared << "" << false << network;
        QTest::newRow("markup is plain text")
            << QByteArray() << QByteArray("<b>x</b>,L,<img src=a>,2,3") << false
            << QStringList{"<b>x</b>", QStringLiteral("<img src=a>元"), "2%", QStringLiteral("3元")} << "L" << true
            << QStringList();
        // Replies are UTF-8, unlike the request, where the same two characters travel in the
        // system code page.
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

        auto& w = *f->ui;
        // The earlier lookup must succeed without a box; otherwise the labels and the box list
        // checked further down would not come from the reply under test alone.
        if (!earlier.isEmpty()) {
            lookUp(kItem, FakeService::ok(earlier));
            QVERIFY(f->boxes.boxes.isEmpty());
        }
        lookUp(kItem, fails ? serverError() : FakeService::ok(reply));

        QCOMPARE(shownBoxes(f->boxes), boxes);
        const QStringList shown = {w.nameValue->text(), w.priceValue->text(), w.rebateValue->text(),
                                   w.savingValue->text()};
        QCOMPARE(shown, labels);
        // QLabel guesses the format by default and would render "<b>x</b>" as bold text. The reply
        // is foreign text, so the format has to be fixed on all four labels.
        for (const QLabel* label : {w.nameValue, w.priceValue, w.rebateValue, w.savingValue})
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(w.lookupPage->purchaseLink(), link);
        QCOMPARE(w.purchaseButton->isEnabled(), linkButton);
        QVERIFY(w.lookupButton->isEnabled());
        QCOMPARE(w.lookupButton->text(), kIdle);
    }

    // While the reply waits: Button1 is disabled with its busy caption, the
    // earlier item's details and link are gone (its link cannot be opened
    // beside the new address), and another handler's request fails at once
    // while the lookup goes on.
    void duringTheWait()
    {
        // The first lookup fills the page. The second is held by the service, and a probe runs
        // inside its wait; the lines after it check what the probe saw and then how the lookup
        // ended.
        auto& w = *f->ui;
        lookUp(kItem, FakeService::ok("e,http://shop.test/e,9,8,7"));

        FakeService::Reply held = FakeService::ok("n,http://shop.test/n,1,2,3");
        held.hold = true;
        // The two flags start with the values that would fail the checks, and the caption starts
        // empty, so a probe that never ran cannot pass as success.
        bool enabled = true;
        bool linkEnabled = true;
        QString caption;
        QString name;
        f->service.onRequest = [&](const QByteArray&) {
            // The hook is called while the request is being taken in. The zero timer puts the
            // probe off until the event loop of the wait gets to it, when the page is in its
            // waiting state.
            QTimer::singleShot(0, &w.window, [&] {
                enabled = w.lookupButton->isEnabled();
                caption = w.lookupButton->text();
                linkEnabled = w.purchaseButton->isEnabled();
                name = w.nameValue->text();
                // click() on a disabled button does nothing, which is why no address may reach the
                // browser here.
                w.purchaseButton->click();
                w.purchasesRefreshButton->click();
                // Comes last, so that everything above is observed while the lookup is still
                // unanswered.
                f->service.release();
            });
        };
        lookUp(kItem, held);

        QVERIFY(!enabled);
        QCOMPARE(caption, kBusy);
        QVERIFY(!linkEnabled);
        QCOMPARE(name, QString());
        QVERIFY(f->browser.opened.isEmpty());
        QCOMPARE(shownBoxes(f->boxes), QStringList{networkFailureBox()});
        QCOMPARE(f->service.requests().size(), 2);  // the refresh never reached the service
        QCOMPARE(w.nameValue->text(), QStringLiteral("n"));
        QCOMPARE(w.lookupPage->purchaseLink(), QStringLiteral("http://shop.test/n"));
        QVERIFY(w.purchaseButton->isEnabled());
        QVERIFY(w.lookupButton->isEnabled());
        QCOMPARE(w.lookupButton->text(), kIdle);
    }

    // Enter in the address field looks the item up as the button does; not
    // while a lookup is running.
    void enterLooksUp()
    {
        auto& w = *f->ui;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.addressEdit->setFocus();
        w.addressEdit->setText(kItem);
        f->service.enqueue(FakeService::ok("n,L,1,2,3"));
        // Return is the main key and Enter the one on the number pad; Qt reports them as different
        // keys, and both are pressed in this test.
        QTest::keyClick(w.addressEdit, Qt::Key_Return);
        QCOMPARE(f->service.requests().size(), 1);
        QCOMPARE(w.nameValue->text(), QStringLiteral("n"));

        FakeService::Reply held = FakeService::ok("m,L,1,2,3");
        held.hold = true;
        f->service.onRequest = [&](const QByteArray&) {
            QTimer::singleShot(0, &w.window, [&] {
                QTest::keyClick(w.addressEdit, Qt::Key_Enter);
                f->service.release();
            });
        };
        f->service.enqueue(held);
        QTest::keyClick(w.addressEdit, Qt::Key_Enter);
        // Three key presses but two requests: the one made during the wait sent nothing. It raised
        // no box either, unlike a request from another page's button in duringTheWait().
        QCOMPARE(f->service.requests().size(), 2);
        QVERIFY(f->boxes.boxes.isEmpty());
        QCOMPARE(w.nameValue->text(), QStringLiteral("m"));
    }

    // Every press clears the item shown before, also one that the address
    // check refuses: no earlier item's details or link stay beside it.
    void refusedAddressClearsTheItemBefore_data()
    {
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("button") << false;
        QTest::newRow("Enter") << true;
    }
    void refusedAddressClearsTheItemBefore()
    {
        QFETCH(bool, byEnter);
        auto& w = *f->ui;
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // Puts an item with a working link on the page first, so the empty labels and the disabled
        // button below are the result of the refused press.
        lookUp(kItem, FakeService::ok("n,http://s.click.taobao.com/t?e=1,1,2,3"));
        QVERIFY(w.purchaseButton->isEnabled());

        w.addressEdit->setText(QStringLiteral("hello world"));
        if (byEnter) {
            w.addressEdit->setFocus();
            QTest::keyClick(w.addressEdit, Qt::Key_Return);
        } else {
            w.lookupButton->click();
        }
        QCOMPARE(shownBoxes(f->boxes),
                 QStringList{QStringLiteral("Form1|宝贝地址错误|您粘贴的淘宝宝贝地址不正确！|warning")});
        // The one request is the first lookup's; clearing the page does not depend on asking the
        // service.
        QCOMPARE(f->service.requests().size(), 1);
        for (const QLabel* value : {w.nameValue, w.priceValue, w.rebateValue, w.savingValue})
            QCOMPARE(value->text(), QString());
        QVERIFY(!w.purchaseButton->isEnabled());
        QCOMPARE(w.lookupPage->purchaseLink(), QString());
        w.purchaseButton->click();
        QVERIFY(f->browser.opened.isEmpty());
    }

    // A screen reader tells each value label by its caption and its value,
    // and no two controls of the page share a name.
    void valueLabelsAreNamedByTheirCaptions()
    {
        auto& w = *f->ui;
        w.window.show();
        const auto names = [&] {
            QStringList out;
            for (const QLabel* value : {w.nameValue, w.priceValue, w.rebateValue, w.savingValue})
                out.append(QAccessible::queryAccessibleInterface(const_cast<QLabel*>(value))->text(QAccessible::Name));
            return out;
        };
        // With no item shown the name is the bare caption, without a colon. The parentheses around
        // the list keep the macro from splitting it at its commas.
        QCOMPARE(names(), (QStringList{QStringLiteral("宝贝名称"), QStringLiteral("宝贝价格"), QStringLiteral("可返"),
                                       QStringLiteral("可省")}));
        QVERIFY(namesOnThePageAreUnique(w.lookupPage));

        lookUp(kItem, FakeService::ok("\xE6\x89\x8B\xE6\x9C\xBA,L,12.50,5,0.63"));
        QCOMPARE(names(), (QStringList{QStringLiteral("宝贝名称：手机"), QStringLiteral("宝贝价格：12.50元"),
                                       QStringLiteral("可返：5%"), QStringLiteral("可省：0.63元")}));
        // Uniqueness is checked a second time because the names change once values are joined to
        // the captions.
        QVERIFY(namesOnThePageAreUnique(w.lookupPage));
    }

    // A browser that cannot take the purchase link: the window says so and
    // offers the link to copy, whether the browser fails at once or later.
    void noBrowserOffersTheLink_data()
    {
        QTest::addColumn<bool>("failsLater");
        QTest::newRow("no browser") << false;
        QTest::newRow("the opener fails") << true;
    }
    void noBrowserOffersTheLink()
    {
        QFETCH(bool, failsLater);
        const QString link = QStringLiteral("http://s.click.taobao.com/t?e=1&p=2");
        lookUp(kItem, FakeService::ok("n," + link.toUtf8() + ",1,2,3"));
        // One flag sets both switches. False means the browser refuses the link at once; true
        // means it accepts the link and reports the failure afterwards.
        f->browser.canOpen = failsLater;
        f->browser.failsLater = failsLater;
        f->ui->purchaseButton->click();
        // In the late case the box appears only after click() has returned, so the check has to
        // keep the event loop running until it does.
        QTRY_COMPARE_WITH_TIMEOUT(f->boxes.boxes.size(), 1, 5000);
        const ShownBox& box = f->boxes.boxes[0];
        QCOMPARE(box.owner, QStringLiteral("Form1"));
        QVERIFY(box.text.contains(QStringLiteral("无法打开浏览器")));
        QVERIFY(box.text.endsWith(link));
        QCOMPARE(box.copyable, link);
    }

    // The link comes over plain HTTP: only an http or https address is
    // handed to the browser, in its encoded form (affiliate links carry
    // characters an address may not hold as they stand). Anything else is
    // offered to copy, as when no browser takes it.
    void purchaseLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("handed");  // empty: refused
        const QString plain = QStringLiteral("http://s.click.taobao.com/t?e=1&p=2");
        QTest::newRow("http") << plain << plain;
        QTest::newRow("https") << QStringLiteral("https://s.click.taobao.com/t?e=1")
                               << QStringLiteral("https://s.click.taobao.com/t?e=1");
        // Characters that a URL may not hold are escaped, such as "|" to %7C and the blank to %20.
        // The "%" in "5%&" starts no escape and becomes %25, while %E4%B8%AD is already encoded
        // and must not be encoded twice.
        QTest::newRow("affiliate marks")
            << QStringLiteral("http://s.click.taobao.com/t?e=a|b^c&u={x}\\y z&off=5%&p=%E4%B8%AD")
            << QStringLiteral("http://s.click.taobao.com/t?e=a%7Cb%5Ec&u=%7Bx%7D%5Cy%20z&off=5%25&p=%E4%B8%AD");
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << QString();
        // The drive letter and colon look like a URL scheme, but one that is neither http nor
        // https.
        QTest::newRow("program") << QStringLiteral("C:\\Windows\\system32\\calc.exe") << QString();
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void purchaseLink()
    {
        QFETCH(QString, link);
        QFETCH(QString, handed);
        lookUp(kItem, FakeService::ok("n," + link.toUtf8() + ",1,2,3"));
        QVERIFY(f->ui->purchaseButton->isEnabled());
        f->ui->purchaseButton->click();
        // The second click shows that opening or refusing a link does not use it up: two clicks
        // give two browser calls or two boxes.
        f->ui->purchaseButton->click();
        // The page keeps the link as it was received; the encoded form exists only in what the
        // browser is handed.
        QCOMPARE(f->ui->lookupPage->purchaseLink(), link);
        if (!handed.isEmpty()) {
            QCOMPARE(f->browser.opened, (QList<QString>{handed, handed}));
            QVERIFY(f->boxes.boxes.isEmpty());
            return;
        }
        QVERIFY(f->browser.opened.isEmpty());
        QCOMPARE(f->boxes.boxes.size(), 2);
        for (const ShownBox& box : f->boxes.boxes) {
            QCOMPARE(box.owner, QStringLiteral("Form1"));
            QVERIFY(box.text.contains(QStringLiteral("无法打开浏览器")));
            // What is offered to copy is the received text, unencoded, and for the last row an
            // empty one.
            QCOMPARE(box.copyable, link);
        }
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(LookupTest)
#include "tst_lookup.moc"
